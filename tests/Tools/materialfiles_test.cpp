// Material files in and out of a library: merging, vendor entries, line
// ends, round trips, damaged lines and writes that fail.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "foundation/cfutility.h"

#include "tests/Tools/materials_fixture.h"
#include "tests/support/decimal_comma_locale.h"

namespace
{
// Follows the order of the list, so comparing two results checks the order of the entries as well
// as their content.
std::vector<std::string> JsonTexts(Materials& lib)
{
    std::vector<std::string> texts;
    for (const MatEntry& entry : lib.m_MatList)
        texts.push_back(JsonOf(entry.material));
    return texts;
}

std::vector<bool> VendorFlags(const Materials& lib)
{
    std::vector<bool> flags;
    for (const MatEntry& entry : lib.m_MatList)
        flags.push_back(entry.bVendor);
    return flags;
}

// Gives the first match in list order, or null. The pointer leads into the library's own list and
// holds as long as that entry does.
const MatEntry* EntryWithID(const Materials& lib, int32_t nID)
{
    for (const MatEntry& entry : lib.m_MatList)
    {
        if (entry.material.m_nMatID == nID)
            return &entry;
    }
    return nullptr;
}

QString Q(const std::string& str)
{
    return QString::fromStdString(str);
}

// Lowers the file-size limit of the process for as long as it lives, with
// SIGXFSZ ignored so that a write past it fails instead of ending the test.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(rlim_t nBytes)
    {
        // The signal is ignored before the limit drops, since by default SIGXFSZ ends the process
        // at the first write past the limit.
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Lowers the soft limit and leaves the hard one, so an unprivileged process can raise it
        // again in the destructor. A value above the hard limit makes setrlimit fail, and IsActive
        // then reports false.
        limit.rlim_cur = nBytes;
        m_bActive = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        // The limit goes back first and the handler second, the reverse of the constructor, so the
        // low limit is not in force with the default signal action.
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would restore the limit and the handler a second time, at a moment of its own.
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool IsActive() const { return m_bActive; }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler = SIG_DFL;
    bool m_bActive = false;
};
}  // namespace

TEST_F(MaterialsTest, ImportMergesAndSelects)
{
    const std::string strPath = m_dir.File("list.fmd");
    ASSERT_TRUE(WriteWholeFile(strPath, FmdFile(SampleMaterials())));
    Materials lib;
    testing::internal::CaptureStdout();
    // The result is the number of dropped lines, so 0 means that no line was lost.
    EXPECT_EQ(lib.importMaterials(Q(strPath), false), 0);
    const std::string strOutput = testing::internal::GetCapturedStdout();
    // "PLA Basic" occurs under two manufacturers, Halvard and Other Maker. Three entries show that
    // an equal name alone does not merge materials.
    ASSERT_EQ(lib.m_MatList.size(), 3u);
    EXPECT_EQ(CountLinesWith(strOutput, "importMaterials() Load materials from file: " + strPath),
              1);
    EXPECT_EQ(CountLinesWith(strOutput, "importMaterials() Add Mat: PLA Basic / Halvard"), 1);
    EXPECT_EQ(CountLinesWith(strOutput, "importMaterials() Add Mat: ABS Pro / Halvard"), 1);
    EXPECT_EQ(CountLinesWith(strOutput, "importMaterials() Current materials is 3"), 1);
    EXPECT_EQ(CountLinesWith(strOutput, "Dropped"), 0);
    // The first entry is selected, locked since the library was empty.
    EXPECT_EQ(lib.curMatID(), SampleMaterials()[0].m_nMatID);
    EXPECT_EQ(lib.bMatLocked(), 1);
    EXPECT_EQ(VendorFlags(lib), (std::vector<bool>{false, false, false}));

    // The same file again: every material replaces its own entry.
    lib.selectMaterial(SampleMaterials()[1].m_nMatID);
    EXPECT_EQ(lib.importMaterials(Q(strPath), true), 0);
    EXPECT_EQ(lib.m_MatList.size(), 3u);
    // The import passed true as its vendor flag, yet the flags stay false: a replaced entry keeps
    // its own flag, and the argument counts for entries that are added.
    EXPECT_EQ(VendorFlags(lib), (std::vector<bool>{false, false, false}));
    // The current material is selected again, its lock decided anew.
    EXPECT_EQ(lib.curMatID(), SampleMaterials()[1].m_nMatID);
    EXPECT_EQ(lib.bMatLocked(), 0);

    // A URL names the same file.
    EXPECT_EQ(lib.importMaterials(QUrl::fromLocalFile(Q(strPath)).toString(), false), 0);
    EXPECT_EQ(lib.m_MatList.size(), 3u);
}

// The three lines are applied in file order to entries 10 "PETG"-less and 20 "PETG". The first has
// an unknown ID, 99, but the name and maker of entry 2, so entry 2 becomes 99. The second has ID
// 10 and renames entry 1 to "Renamed" by "C". The third finds that new name and turns ID 10 into
// 30. Nothing is appended, so two entries remain.
TEST_F(MaterialsTest, ImportReplacesByNameAndManufacturerOrByID)
{
    Materials lib;
    AddEntry(lib, MakeMaterial(10, "PLA", "A"));
    AddEntry(lib, MakeMaterial(20, "PETG", "B"));
    CPrintMaterial sameName = MakeMaterial(99, "PETG", "B");
    sameName.m_nPrintTemp = 240;
    CPrintMaterial sameID = MakeMaterial(10, "Renamed", "C");
    // By name only, and the name is the one the previous material gave
    // entry 1.
    CPrintMaterial both = MakeMaterial(30, "Renamed", "C");
    const std::string strPath = m_dir.File("merge.fmd");
    ASSERT_TRUE(WriteWholeFile(strPath, FmdFile({sameName, sameID, both})));
    EXPECT_EQ(lib.importMaterials(Q(strPath), false), 0);
    ASSERT_EQ(lib.m_MatList.size(), 2u);
    const CPrintMaterial& first = lib.m_MatList.front().material;
    const CPrintMaterial& second = lib.m_MatList.back().material;
    EXPECT_EQ(second.m_nMatID, 99);
    EXPECT_EQ(second.m_nPrintTemp, 240);
    EXPECT_EQ(first.m_nMatID, 30);
    EXPECT_EQ(first.GetName(), "Renamed");

    // With a match by name in one entry and by ID in an earlier one, the
    // earlier entry takes it.
    CPrintMaterial split = MakeMaterial(30, "PETG", "B");
    split.m_nPrintTemp = 199;
    ASSERT_TRUE(WriteWholeFile(strPath, FmdFile({split})));
    EXPECT_EQ(lib.importMaterials(Q(strPath), false), 0);
    EXPECT_EQ(lib.m_MatList.front().material.m_nPrintTemp, 199);
    EXPECT_EQ(lib.m_MatList.back().material.m_nPrintTemp, 240);
}

TEST_F(MaterialsTest, UserFileOverAVendorEntryStaysVendor)
{
    Materials lib;
    const std::string strData = MakeDataFolder(lib);
    const std::vector<CPrintMaterial> vendor = SampleMaterials();
    const std::string strVendor = m_dir.File("vendor.fmd");
    ASSERT_TRUE(WriteWholeFile(strVendor, FmdFile(vendor)));
    EXPECT_EQ(lib.importMaterials(Q(strVendor), true), 0);

    // Shares the name and maker of a vendor entry under an ID of its own, so the match is by name.
    CPrintMaterial mine = MakeMaterial(0x7FFF0001, "ABS Pro", "Halvard");
    mine.m_nPrintTemp = 255;
    CPrintMaterial own = MakeMaterial(0x7FFF0002, "My PLA", "Me");
    const std::string strUser = strData + "/user.fmd";
    ASSERT_TRUE(WriteWholeFile(strUser, FmdFile({mine, own})));
    EXPECT_EQ(lib.importUserMaterials(), 0);
    // Three vendor entries plus two user lines, one of which replaces an entry, make four.
    ASSERT_EQ(lib.m_MatList.size(), 4u);
    EXPECT_EQ(VendorFlags(lib), (std::vector<bool>{true, true, true, false}));
    const MatEntry* pReplaced = EntryWithID(lib, 0x7FFF0001);
    ASSERT_NE(pReplaced, nullptr);
    EXPECT_EQ(pReplaced->material.m_nPrintTemp, 255);
    // The user's material was made without print sets, and the entry has none afterwards: a
    // replacement takes over the whole material and carries no sets across.
    EXPECT_TRUE(pReplaced->material.GetPrintSetList().empty());

    // Only the user's own material is exported.
    EXPECT_TRUE(lib.exportUserMaterials());
    // Reading the file back into an empty library shows what was written, independent of the
    // entries still held in lib.
    Materials read;
    EXPECT_EQ(read.importMaterials(Q(strUser), false), 0);
    ASSERT_EQ(read.m_MatList.size(), 1u);
    EXPECT_EQ(read.m_MatList.front().material.GetName(), "My PLA");
}

TEST_F(MaterialsTest, ExportOfVendorOnlyOrEmptyLibraries)
{
    const std::string strPath = m_dir.File("user.fmd");
    ASSERT_TRUE(WriteWholeFile(strPath, "old content\n"));

    // No entries: the file is not touched, nothing is traced.
    Materials empty;
    testing::internal::CaptureStdout();
    // Having nothing to export counts as success, so the result alone does not tell whether a file
    // was written.
    EXPECT_TRUE(empty.exportMaterials(Q(strPath), true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ReadWholeFile(strPath), "old content\n");
    const std::string strData = MakeDataFolder(empty);
    ASSERT_TRUE(WriteWholeFile(strData + "/user.fmd", "kept\n"));
    EXPECT_TRUE(empty.exportUserMaterials());
    EXPECT_EQ(ReadWholeFile(strData + "/user.fmd"), "kept\n");

    // Only vendor entries: an empty file.
    Materials lib;
    for (const CPrintMaterial& material : SampleMaterials())
        AddEntry(lib, material, true);
    testing::internal::CaptureStdout();
    // The library is new, but its export goes to the folder that was set up with the empty one,
    // where user.fmd still holds "kept".
    EXPECT_TRUE(lib.exportUserMaterials());
    const std::string strOutput = testing::internal::GetCapturedStdout();
    // The earlier text is gone while the file remains. A library whose entries are all filtered
    // out empties the file; a library without entries leaves it alone.
    EXPECT_EQ(ReadWholeFile(strData + "/user.fmd"), "");
    EXPECT_TRUE(std::filesystem::exists(strData + "/user.fmd"));
    EXPECT_EQ(CountLinesWith(strOutput, "exportMaterials() Export materials to file: "), 1);
    EXPECT_EQ(CountLinesWith(strOutput, "Export Mat: "), 0);

    // Without the filter the vendor entries are written, one line each.
    EXPECT_TRUE(lib.exportMaterials(Q(strPath), false));
    // Compared as a whole, so it also shows that nothing of "old content" is left behind.
    EXPECT_EQ(ReadWholeFile(strPath), FmdFile(SampleMaterials()));
}

TEST_F(MaterialsTest, CrLfLinesReadLikeLfLines)
{
    // The same lines are written with both endings. A carriage return taken for data would either
    // drop a line or change the JSON, and the two comparisons at the end cover both.
    std::string strCrLf;
    for (const CPrintMaterial& material : SampleMaterials())
        strCrLf += FmdLine(material) + "\r\n";
    const std::string strLf = m_dir.File("lf.fmd");
    const std::string strCr = m_dir.File("crlf.fmd");
    ASSERT_TRUE(WriteWholeFile(strLf, FmdFile(SampleMaterials())));
    ASSERT_TRUE(WriteWholeFile(strCr, strCrLf));
    Materials fromLf;
    Materials fromCrLf;
    EXPECT_EQ(fromLf.importMaterials(Q(strLf), false), 0);
    EXPECT_EQ(fromCrLf.importMaterials(Q(strCr), false), 0);
    EXPECT_EQ(fromCrLf.m_MatList.size(), 3u);
    EXPECT_EQ(JsonTexts(fromCrLf), JsonTexts(fromLf));
}

TEST_F(MaterialsTest, ExportThenImportGivesTheSameMaterials)
{
    Materials lib;
    // The flags alternate to false, true, false, so the export has entries of both kinds to write.
    bool bVendor = false;
    for (const CPrintMaterial& material : SampleMaterials())
    {
        AddEntry(lib, material, bVendor);
        bVendor = !bVendor;
    }
    const std::string strPath = m_dir.File("out.fmd");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(lib.exportMaterials(Q(strPath), false));
    const std::string strOutput = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountLinesWith(strOutput, "exportMaterials() Export Mat: PLA Basic / Other Maker"),
              1);
    EXPECT_EQ(CountLinesWith(strOutput, "exportMaterials() Export Mat: "), 3);
    // Lower-case hexadecimal, one line per material.
    const std::string strFile = ReadWholeFile(strPath);
    EXPECT_EQ(strFile.find_first_not_of("0123456789abcdef\n"), std::string::npos);
    EXPECT_EQ(std::count(strFile.begin(), strFile.end(), '\n'), 3);

    // The file does not carry the vendor flag. Whatever the entries had before the export, the
    // argument of the import decides it for all three.
    for (bool bFlag : {true, false})
    {
        Materials read;
        EXPECT_EQ(read.importMaterials(Q(strPath), bFlag), 0);
        EXPECT_EQ(JsonTexts(read), JsonTexts(lib));
        EXPECT_EQ(VendorFlags(read), std::vector<bool>(3, bFlag));
    }
}

// Unlike importMaterials with true, this import leaves the flags false, although it reads the
// vendor file.
TEST_F(MaterialsTest, ImportVendorMaterialsMakesUserEntries)
{
    Materials lib;
    const std::string strData = MakeDataFolder(lib);
    ASSERT_TRUE(WriteWholeFile(strData + "/vendor.fmd", FmdFile(SampleMaterials())));
    EXPECT_EQ(lib.importVendorMaterials(), 0);
    EXPECT_EQ(VendorFlags(lib), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(lib.isFileExist(Q(strData + "/vendor.fmd")));
    // A folder counts as existing too, not just a regular file.
    EXPECT_TRUE(lib.isFileExist(Q(strData)));
    EXPECT_FALSE(lib.isFileExist(Q(strData + "/user.fmd")));
    EXPECT_EQ(lib.m_MatList.size(), 3u);
}

TEST_F(MaterialsTest, ACutLastLineIsDroppedAndSaidSo)
{
    const std::vector<CPrintMaterial> original = SampleMaterials();
    const std::string strPath = m_dir.File("cut.fmd");
    ASSERT_TRUE(WriteWholeFile(strPath, FmdFile(original)));
    Materials lib;
    EXPECT_EQ(lib.importMaterials(Q(strPath), false), 0);
    const std::string strThird = JsonOf(EntryWithID(lib, original[2].m_nMatID)->material);

    // A new temperature in each material tells the replaced entries from those that kept their
    // earlier content.
    std::vector<CPrintMaterial> changed = original;
    for (CPrintMaterial& material : changed)
        material.m_nPrintTemp = 199;
    std::string strFile = FmdFile(changed);
    // Takes off half the length of the last line, counting the line end. For a line of 100 digits
    // that is 50 characters: the newline and 49 digits, which leaves 51 digits of broken JSON.
    strFile.resize(strFile.size() - FmdLine(changed[2]).size() / 2);
    ASSERT_TRUE(WriteWholeFile(strPath, strFile));
    testing::internal::CaptureStdout();
    EXPECT_EQ(lib.importMaterials(Q(strPath), false), 1);
    const std::string strOutput = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountLinesWith(strOutput, "importMaterials() Dropped 1 line(s)"), 1);
    EXPECT_EQ(CountLinesWith(strOutput, "Dropped"), 1);
    EXPECT_EQ(CountLinesWith(strOutput, "Add Mat: "), 2);
    ASSERT_EQ(lib.m_MatList.size(), 3u);
    EXPECT_EQ(EntryWithID(lib, original[0].m_nMatID)->material.m_nPrintTemp, 199);
    EXPECT_EQ(EntryWithID(lib, original[1].m_nMatID)->material.m_nPrintTemp, 199);
    // The dropped line replaces nothing, so the third entry still equals the text taken from the
    // first import.
    EXPECT_EQ(JsonOf(EntryWithID(lib, original[2].m_nMatID)->material), strThird);

    // Every cut of the last line leaves the first two whole; none crashes.
    const std::string strWhole = FmdFile(original);
    // The extra 1 is the newline after the last line, which FmdLine does not include.
    const size_t nLastStart = strWhole.size() - FmdLine(original[2]).size() - 1;
    // The bound leaves out the cut that removes just the final newline, as the line would then
    // still be whole. The odd step makes the cuts fall on even and odd digit counts in turn, so
    // some end in the middle of a byte.
    for (size_t nCut = nLastStart; nCut + 1 < strWhole.size(); nCut += 37)
    {
        ASSERT_TRUE(WriteWholeFile(strPath, strWhole.substr(0, nCut)));
        Materials fresh;
        testing::internal::CaptureStdout();
        const int nDropped = fresh.importMaterials(Q(strPath), false);
        testing::internal::GetCapturedStdout();
        // The first cut falls exactly on the line start. Nothing of the third line is left then,
        // so there is nothing to drop.
        EXPECT_EQ(nDropped, nCut == nLastStart ? 0 : 1) << nCut;
        EXPECT_EQ(fresh.m_MatList.size(), 2u) << nCut;
    }
}

TEST_F(MaterialsTest, DamagedLines)
{
    const std::vector<CPrintMaterial> materials = SampleMaterials();
    struct Case
    {
        const char* szName;
        std::string strLine;
        int nDropped;
        size_t nEntries;
    };
    // The two numbers are the expected result of the import and the size of the list. A blank line
    // is 0 and 0: it adds no material but is not counted as damage either. The zero bytes need the
    // explicit length of 4, since the string would otherwise end at the first of them.
    const Case cases[] = {
        {"decodes to text that is not JSON", HexEncode("not a material"), 1, 0},
        {"JSON without a name", HexEncode(R"({"b3":"M","group":[]})"), 1, 0},
        {"one stray trailing hex digit", FmdLine(materials[0]) + "7", 0, 1},
        {"a stray digit and a carriage return", FmdLine(materials[0]) + "7\r", 0, 1},
        {"blanks between the digits", " " + FmdLine(materials[1]) + " \t", 0, 1},
        {"upper-case digits", QString::fromStdString(FmdLine(materials[1])).toUpper().toStdString(),
         0, 1},
        {"a blank line", "   \r", 0, 0},
        {"zero bytes", std::string("7b\0\0", 4), 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        const std::string strPath = m_dir.File("damaged.fmd");
        ASSERT_TRUE(WriteWholeFile(strPath, c.strLine + "\n"));
        // A new library per case, so that a material from an earlier line can neither be replaced
        // nor add to the count.
        Materials lib;
        EXPECT_EQ(lib.importMaterials(Q(strPath), false), c.nDropped);
        EXPECT_EQ(lib.m_MatList.size(), c.nEntries);
    }

    // A stamp of -1000 reads as 0.
    CPrintMaterial stamped = materials[0];
    stamped.m_nStamp = -1000;
    const std::string strPath = m_dir.File("stamp.fmd");
    ASSERT_TRUE(WriteWholeFile(strPath, FmdFile({stamped})));
    Materials lib;
    EXPECT_EQ(lib.importMaterials(Q(strPath), false), 0);
    ASSERT_EQ(lib.m_MatList.size(), 1u);
    EXPECT_EQ(lib.m_MatList.front().material.m_nStamp, 0);
}

TEST_F(MaterialsTest, FilesThatCannotBeRead)
{
    Materials lib;
    AddEntry(lib, MakeMaterial(1, "A", "M"));
    AddEntry(lib, MakeMaterial(2, "B", "M"));
    lib.selectMaterial(2);
    const std::string strFifo = m_dir.File("fifo.fmd");
    // Opening a FIFO for reading normally blocks until a writer appears, and here none does. An
    // import that opened it that way would hang the test instead of returning.
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    for (const std::string& strPath : {m_dir.File("missing.fmd"), m_dir.Path(), strFifo})
    {
        SCOPED_TRACE(strPath);
        testing::internal::CaptureStdout();
        // An unreadable path also gives 0, because no line was dropped. The result therefore does
        // not tell an unreadable file from one without damage.
        EXPECT_EQ(lib.importMaterials(Q(strPath), false), 0);
        const std::string strOutput = testing::internal::GetCapturedStdout();
        EXPECT_EQ(CountLinesWith(strOutput, "Current materials is 2"), 1);
        EXPECT_EQ(lib.m_MatList.size(), 2u);
        // The selection is made again.
        EXPECT_EQ(lib.curMatID(), 2);
    }
}

TEST_F(MaterialsTest, SharedIDsAfterAnImportAreReported)
{
    Materials lib;
    AddEntry(lib, MakeMaterial(1, "A", "M"));
    const std::string strPath = m_dir.File("dup.fmd");
    // Two new materials sharing one ID: the first is added, the second
    // replaces it.
    ASSERT_TRUE(
        WriteWholeFile(strPath, FmdFile({MakeMaterial(5, "B", "M"), MakeMaterial(5, "C", "M")})));
    // The line for "C" finds ID 5 on the entry just added for "B" and takes its place, so the list
    // grows from one to two and no ID is shared.
    EXPECT_EQ(lib.importMaterials(Q(strPath), false), 0);
    EXPECT_EQ(lib.m_MatList.size(), 2u);
    EXPECT_EQ(m_asserts.Total(), 0);

    // Entries that already share an ID stay as they are and are reported.
    AddEntry(lib, MakeMaterial(1, "D", "M"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(lib.importMaterials(Q(strPath), false), 0);
    EXPECT_EQ(CountLinesWith(testing::internal::GetCapturedStdout(),
                             "IsHaveSameID() Error:-1   There are same Material ID"),
              1);
    // The assertion is recorded by its text and does not stop the import, which still returns 0
    // and keeps the three entries.
    EXPECT_EQ(m_asserts.Count("!IsHaveSameID()"), 1);
    EXPECT_EQ(lib.m_MatList.size(), 3u);
    m_asserts.Clear();
    // Copies still find a free ID.
    lib.addCopyMaterial(5);
    EXPECT_EQ(lib.m_MatList.size(), 4u);
}

// A path below a regular file cannot be created whatever the rights of the user, so the failure
// does not depend on the account that runs the test.
TEST_F(MaterialsTest, ExportUnderARegularFileFails)
{
    Materials lib;
    AddEntry(lib, MakeMaterial(1, "A", "M"));
    const std::string strFile = m_dir.File("plain");
    ASSERT_TRUE(WriteWholeFile(strFile, "x"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(lib.exportMaterials(Q(strFile + "/user.fmd"), false));
    EXPECT_EQ(CountLinesWith(testing::internal::GetCapturedStdout(),
                             "exportMaterials() Can't create the file: "),
              1);
    EXPECT_EQ(ReadWholeFile(strFile), "x");
}

TEST_F(MaterialsTest, ExportThatFailsMidwayKeepsTheOldFile)
{
    Materials lib;
    // Forty materials, with a print set for each candidate layer thickness, are meant to outgrow
    // the limit set below. At 65536 bytes that takes an average of more than 1638 bytes per line.
    for (int i = 0; i < 40; ++i)
    {
        std::vector<PrintSet> sets;
        for (double dThick : GetCandidateLayerThicks(-1, 0.4))
            sets.push_back(MakeSet(-1, 0.4f, float(dThick), 0));
        AddEntry(lib, MakeMaterial(100 + i, "Material " + std::to_string(i), "M", sets));
    }
    const std::string strPath = m_dir.File("user.fmd");
    const std::string strOld = FmdFile(SampleMaterials());
    ASSERT_TRUE(WriteWholeFile(strPath, strOld));
    {
        // Held in a block of its own, so the limit is lifted before the checks that follow and the
        // second export.
        ScopedFileSizeLimit limit(64 * 1024);
        // If the limit could not be set, the export would succeed and the next checks would
        // mislead, so the test stops here.
        ASSERT_TRUE(limit.IsActive());
        testing::internal::CaptureStdout();
        // The write starts normally and fails on the way, so the old content survives only if the
        // target is not overwritten before the new data is complete.
        EXPECT_FALSE(lib.exportMaterials(Q(strPath), false));
        EXPECT_EQ(
            CountLinesWith(testing::internal::GetCapturedStdout(), ", the file is left as it was"),
            1);
    }
    EXPECT_EQ(ReadWholeFile(strPath), strOld);
    // No temporary file is left beside it.
    int nFiles = 0;
    // The folder should hold user.fmd and nothing else; a leftover partial file would raise the
    // count to 2.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        nFiles += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(nFiles, 1);
    // With the limit lifted the export goes through.
    EXPECT_TRUE(lib.exportMaterials(Q(strPath), false));
    Materials read;
    EXPECT_EQ(read.importMaterials(Q(strPath), false), 0);
    EXPECT_EQ(read.m_MatList.size(), 40u);
}

TEST_F(MaterialsTest, ShippedVendorLibrariesImportWhole)
{
    // The path is taken from the running executable, so the test does not depend on the working
    // directory.
    const std::string strExe =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    for (const char* szName : {"vendor.fmd", "vendor_d.fmd", "vendor_h.fmd"})
    {
        SCOPED_TRACE(szName);
        std::vector<std::string> lines;
        ASSERT_TRUE(ReadTextLines(strExe + "/Data/" + szName, lines));
        Materials lib;
        EXPECT_EQ(lib.importMaterials(Q(strExe + "/Data/" + szName), true), 0);
        // Equal counts mean that no line was dropped and none merged: a line matching an earlier
        // one by name and maker, or by ID, would replace it and leave the list shorter than the
        // file.
        EXPECT_EQ(lib.m_MatList.size(), lines.size());
        EXPECT_FALSE(lib.IsHaveSameID());
    }
}

TEST_F(MaterialsTest, FilesAndTextsUnderADecimalCommaLocale)
{
    const std::string strPath = m_dir.File("comma.fmd");
    Materials lib;
    for (const CPrintMaterial& material : SampleMaterials())
        AddEntry(lib, material);
    // Taken before the locale changes, so the texts read under the comma locale are compared with
    // ones made without it.
    const std::vector<std::string> expected = JsonTexts(lib);
    {
        HV_USE_DECIMAL_COMMA_LOCALE(comma);
        EXPECT_TRUE(lib.exportMaterials(Q(strPath), false));
        Materials read;
        EXPECT_EQ(read.importMaterials(Q(strPath), false), 0);
        EXPECT_EQ(JsonTexts(read), expected);
        // The selections go from material to printer, nozzle and layer, so that the texts below
        // describe one definite print set.
        read.selectMaterial(SampleMaterials()[0].m_nMatID);
        read.selectPrinter(-1);
        read.selectNozzle(0.4f);
        read.selectLayerThick(0.2f);
        // The number keeps its point: formatting that followed the locale would give "0,40".
        EXPECT_EQ(read.curNozzle(), "Dia: 0.40 ");
        EXPECT_EQ(read.curLayerThick(), "Layer: 0.20 ");
        // The steps run from 0.10 to 0.35 by 0.05, without the selected 0.20.
        EXPECT_EQ(read.availNewSet(),
                  "Layer: 0.10mm|Layer: 0.15mm|Layer: 0.25mm|Layer: 0.30mm|Layer: 0.35mm ");
    }
    // Compared after the block has ended: the file written under the comma locale must match, byte
    // for byte, the one built outside it.
    EXPECT_EQ(ReadWholeFile(strPath), FmdFile(SampleMaterials()));
}
