// The block checksum, the file-name split and the ZIP packing of task files,
// unpacked as the printer does.

#include <gtest/gtest.h>

#include <thread>

#include "comm/taskfiles.h"
#include "foundation/cfutility.h"
#include "foundation/widepath.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/comm/transfer_fixtures.h"
#include "tests/support/test_files.h"

namespace
{

// The first argument is the CRC so far, 0 at the start. With no bytes it comes back unchanged, and
// a null pointer is then accepted.
TEST(CommTaskFiles, Crc32)
{
    const std::string strCheck = "123456789";
    EXPECT_EQ(Crc32(0, strCheck.data(), strCheck.size()), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
    EXPECT_EQ(Crc32(0x1234u, strCheck.data(), 0), 0x1234u);
    // Continued over pieces it is the CRC of the whole.
    const uint32_t nFirst = Crc32(0, strCheck.data(), 4);
    // Four bytes and then five, with the first result passed in as the start value, must equal one
    // pass over all nine.
    EXPECT_EQ(Crc32(nFirst, strCheck.data() + 4, 5), 0xCBF43926u);
    // Zero bytes show that the register starts inverted; without that they would leave the CRC at
    // 0.
    const std::string strZeros(32, '\0');
    EXPECT_EQ(Crc32(0, strZeros.data(), strZeros.size()), 0x190A55ADu);
}

// The base name ends at the first dot and the suffix begins after the last, so "part.a.tsk" gives
// "part" and "tsk" and the middle is dropped. Dots in folder names don't count. The result is
// false when the base is empty, even if a suffix was found.
TEST(CommTaskFiles, SplitFileName)
{
    struct Case
    {
        const char* szPath;
        const char* szBase;
        const char* szSuffix;
        bool bResult;
    };
    const Case cases[] = {
        {"/tmp/Task_1/part.a.tsk", "part", "tsk", true},
        {"model.tsk", "model", "tsk", true},
        {"/tmp/noext", "noext", "", true},
        {"/tmp/.hidden", "", "hidden", false},
        {"/tmp/folder/", "", "", false},
        {"C:/x.y/z", "z", "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szPath);
        // The old values show that both outputs are overwritten, also when the result is false.
        std::string strBase = "old", strSuffix = "old";
        EXPECT_EQ(SplitFileName(QString::fromUtf8(c.szPath), strBase, strSuffix), c.bResult);
        EXPECT_EQ(strBase, c.szBase);
        EXPECT_EQ(strSuffix, c.szSuffix);
    }
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failure the
// list may be incomplete, so callers check its size before indexing.
std::vector<SimTaskFile> Unpack(const std::string& strArchive)
{
    std::vector<SimTaskFile> tasks;
    EXPECT_TRUE(SimUnpackArchive(ReadWholeFile(strArchive), tasks));
    return tasks;
}

// Entries carry no folder, so equal names from different folders collide. The second "a.tsk"
// becomes "a_2.tsk"; the third file's own name "a_2.tsk" is then taken and becomes "a_2_2.tsk".
// "a" differs from "a.tsk" and stays. The empty file must get an entry too.
TEST(CommTaskFiles, ZipKeepsNamesApart)
{
    TempDir dir;
    ASSERT_TRUE(MakePath(QString::fromStdString(dir.File("Task_1"))));
    ASSERT_TRUE(MakePath(QString::fromStdString(dir.File("Task_2"))));
    ASSERT_TRUE(MakePath(QString::fromStdString(dir.File("Task_3"))));
    // Float data as tasks hold it, large enough for several deflate blocks.
    std::string floats;
    // 300000 floats make 1200000 bytes. The values repeat after 1000 floats, or 4000 bytes, well
    // within deflate's 32 KB window, so the size limit of half holds easily.
    for (int i = 0; i < 300000; ++i)
    {
        const float f = static_cast<float>(i % 1000) * 0.05f;
        floats.append(reinterpret_cast<const char*>(&f), sizeof f);
    }
    const std::vector<std::pair<std::string, std::string>> files = {
        {dir.File("Task_1/a.tsk"), floats},
        {dir.File("Task_2/a.tsk"), PatternBytes(7000, 2)},
        {dir.File("Task_3/a_2.tsk"), PatternBytes(10, 3)},
        {dir.File("Task_3/a"), std::string()},
    };
    std::vector<std::string> paths;
    for (const auto& [strPath, bytes] : files)
    {
        ASSERT_TRUE(WriteWholeFile(strPath, bytes));
        paths.push_back(strPath);
    }
    const std::string strArchive = dir.File("tasks.zip");
    ASSERT_TRUE(ZipFiles(paths, strArchive, nullptr));
    // Deflated: the float data packs well.
    EXPECT_LT(ReadWholeFile(strArchive).size(), floats.size() / 2);
    const std::vector<SimTaskFile> tasks = Unpack(strArchive);
    ASSERT_EQ(tasks.size(), 4u);
    const char* szNames[] = {"a.tsk", "a_2.tsk", "a_2_2.tsk", "a"};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(tasks[i].strName, szNames[i]);
        EXPECT_EQ(tasks[i].Bytes, files[i].second);
    }
}

// Covers the ways packing ends early; a cancel counts as success, the others as failure.
TEST(CommTaskFiles, ZipCancelAndFailures)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i)
    {
        paths.push_back(dir.File("t" + std::to_string(i) + ".tsk"));
        ASSERT_TRUE(WriteWholeFile(paths.back(), PatternBytes(100, static_cast<uint32_t>(i))));
    }
    {
        SCOPED_TRACE("a cancel after the first add");
        // The flag is set before the call, yet the first file is still packed and the archive is
        // complete and readable. A true result therefore doesn't mean that all files are in; the
        // caller has to look at the flag itself.
        const std::atomic<int> nCancel{1};
        ASSERT_TRUE(ZipFiles(paths, dir.File("cancel.zip"), &nCancel));
        const std::vector<SimTaskFile> tasks = Unpack(dir.File("cancel.zip"));
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0].strName, "t0.tsk");
    }
    {
        SCOPED_TRACE("a missing file");
        std::vector<std::string> withMissing = paths;
        // Put second, so the failure comes after one file has already been added.
        withMissing.insert(withMissing.begin() + 1, dir.File("missing.tsk"));
        EXPECT_FALSE(ZipFiles(withMissing, dir.File("missing.zip"), nullptr));
    }
    {
        SCOPED_TRACE("a folder among the files");
        EXPECT_FALSE(ZipFiles({dir.Path()}, dir.File("folder.zip"), nullptr));
    }
    {
        SCOPED_TRACE("no archive can be made there");
        EXPECT_FALSE(ZipFiles(paths, dir.File("no/such/folder/x.zip"), nullptr));
    }
}

// Checks the simulated printer's own unpacker, on which the transfer tests rely to notice a bad
// archive.
TEST(CommTaskFiles, PrinterRefusesArchives)
{
    struct Case
    {
        const char* szName;
        std::string archive;
    };
    std::vector<std::pair<std::string, std::string>> many;
    // The names all differ, so the refusal comes from the number of entries and not from a
    // repeated name.
    for (int i = 0; i < 256; ++i)
        many.push_back({"t" + std::to_string(i), "x"});
    const std::string good = StoredZip({{"a.tsk", "abc"}});
    std::string badCrc = good;
    // The local header takes 30 bytes and "a.tsk" 5, so this is the first data byte. Sizes and
    // stored CRC stay as they were, leaving the checksum as the one thing that disagrees.
    badCrc[30 + 5] ^= 1;  // the entry's data
    // Cutting 30 bytes removes the 22-byte end record and the last 8 bytes of the central
    // directory.
    const Case cases[] = {
        {"not an archive", "plain bytes"},
        {"no entries", StoredZip({})},
        {"a folder in the name", StoredZip({{"Task_1/a.tsk", "abc"}})},
        {"a parent in the name", StoredZip({{"..", "abc"}})},
        {"a name twice", StoredZip({{"a.tsk", "abc"}, {"a.tsk", "def"}})},
        {"256 entries", StoredZip(many)},
        {"a wrong CRC", badCrc},
        {"cut short", good.substr(0, good.size() - 30)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        std::vector<SimTaskFile> tasks;
        EXPECT_FALSE(SimUnpackArchive(c.archive, tasks));
    }
    std::vector<SimTaskFile> tasks;
    // The damaged archives above derive from this one, so it has to be accepted for their refusal
    // to mean anything.
    EXPECT_TRUE(SimUnpackArchive(good, tasks));
}

// At system version 0x10504 the device operations pack the tasks into one
// archive and send it as a single file.
TEST(CommTaskFiles, ArchiveSentAsSingleFile)
{
    SimRig rig(SimPrinterConfig::Extended(123, 0x10504));
    rig.Identify();
    TempDir dir;
    ASSERT_TRUE(MakePath(QString::fromStdString(dir.File("Task_1"))));
    ASSERT_TRUE(MakePath(QString::fromStdString(dir.File("Task_2"))));
    const std::string first = PatternBytes(9000, 11);
    const std::string second = PatternBytes(12000, 12);
    ASSERT_TRUE(WriteWholeFile(dir.File("Task_1/a.tsk"), first));
    ASSERT_TRUE(WriteWholeFile(dir.File("Task_2/a.tsk"), second));
    const std::string strArchive = dir.File("TempTasks_1.zip");
    // The device's own stop flag serves as the cancel flag, so stopping the device also ends the
    // packing.
    ASSERT_TRUE(ZipFiles({dir.File("Task_1/a.tsk"), dir.File("Task_2/a.tsk")}, strArchive,
                         &rig.dev.m_bStop));
    EXPECT_EQ(
        rig.dev.Corvid_SendTaskFile(Utf8ToWidePath(strArchive), "pc", nullptr, nullptr, 1, -1, 1),
        0);
    // The lambda returns the state by value, so the checks below work on a copy.
    const SimPrinterState state = rig.printer.With([](SimPrinterState& s) { return s; });
    // A single end byte shows that one file was sent, although the job holds two tasks.
    ASSERT_EQ(state.EndBytes, std::vector<uint8_t>{65});
    ASSERT_EQ(state.Jobs.size(), 1u);
    ASSERT_EQ(state.Jobs[0].Tasks.size(), 2u);
    EXPECT_EQ(state.Jobs[0].Tasks[0].strName, "a.tsk");
    EXPECT_EQ(state.Jobs[0].Tasks[0].Bytes, first);
    EXPECT_EQ(state.Jobs[0].Tasks[1].strName, "a_2.tsk");
    EXPECT_EQ(state.Jobs[0].Tasks[1].Bytes, second);
}

}  // namespace
