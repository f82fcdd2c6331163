/*
 * Checks the random numbers, text decoding and JSON helpers through their results. The random
 * tests seed the generator where they need a fixed sequence. The JSON tests pass one target
 * through several calls, because what a failed or unsuitable read leaves in it is part of the
 * contract. File reads use a temporary folder for each test.
 */
#include "Tools/rvtools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextCodec>
#include <thread>

#include "tests/support/assert_recorder.h"

namespace
{
// Succeeds only if every byte was written. The file is closed when the function returns, so a
// caller can read it back at once.
bool WriteFile(const QString& strPath, const QByteArray& bytes)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
}  // namespace

// The second argument is the number of values, not the upper end: RandomInt(0, 999) gives 0 to
// 998.
TEST(RVToolsRandom, StaysWithinItsRange)
{
    RVTools::SeedRandom(7);
    bool bSawTop = false;
    for (int i = 0; i < 20000; ++i)
    {
        const int n = RVTools::RandomInt(0, 999);
        ASSERT_GE(n, 0);
        ASSERT_LT(n, 999);  // 999 itself never comes
        // In 20000 draws from 999 values the top one is due about twenty times, and the fixed seed
        // makes the outcome repeat.
        bSawTop = bSawTop || n == 998;
    }
    EXPECT_TRUE(bSawTop);
    for (int i = 0; i < 1000; ++i)
    {
        // Three values starting at -5 are -5, -4 and -3.
        const int n = RVTools::RandomInt(-5, 3);
        ASSERT_GE(n, -5);
        ASSERT_LE(n, -3);
    }
}

TEST(RVToolsRandom, SeedRepeatsTheSequence)
{
    RVTools::SeedRandom(42);
    std::vector<int> first;
    for (int i = 0; i < 50; ++i)
        first.push_back(RVTools::RandomInt(0, 1000000));
    RVTools::SeedRandom(42);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(RVTools::RandomInt(0, 1000000), first[static_cast<size_t>(i)]);
    // Calls in a row differ, unlike a generator reseeded from the clock.
    EXPECT_NE(first[0], first[1]);
}

TEST(RVToolsRandom, EachThreadHasItsOwnGenerator)
{
    RVTools::SeedRandom(3);
    const int nHere = RVTools::RandomInt(0, 1000000);
    // RandomInt(0, ...) cannot give -1, so a worker that did not store its number would fail the
    // comparison.
    int nThere = -1;
    std::thread worker(
        [&nThere]
        {
            RVTools::SeedRandom(3);
            nThere = RVTools::RandomInt(0, 1000000);
        });
    // join() must come before nThere is read; it makes the worker's write visible here.
    worker.join();
    EXPECT_EQ(nHere, nThere);
}

// A count of zero or less leaves no value to draw, so the first argument comes back unchanged and
// the assert is reported once for each call.
TEST(RVToolsRandom, EmptyRangeIsReported)
{
    AssertRecorder recorder;
    EXPECT_EQ(RVTools::RandomInt(17, 0), 17);
    EXPECT_EQ(RVTools::RandomInt(17, -4), 17);
    EXPECT_EQ(recorder.Count("b > 0"), 2);
}

TEST(RVToolsRandom, NumberStringIsAnAmpersandAndDigits)
{
    for (int i = 0; i < 100; ++i)
    {
        const QString str = RVTools::RandomNumberString();
        ASSERT_TRUE(str.startsWith(QLatin1Char('&'))) << qPrintable(str);
        bool bNumber = false;
        // The check above ensures that the ampersand is what mid(1) cuts off; toInt then accepts
        // the rest only if all of it is a number.
        const int n = str.mid(1).toInt(&bNumber);
        EXPECT_TRUE(bNumber);
        EXPECT_GE(n, 0);
        EXPECT_LT(n, 999999);
    }
}

// Invalid UTF-8 switches the whole array to GBK, not just the bad bytes. Where a zero byte is
// tested the length is passed explicitly, as QByteArray would otherwise stop at that byte. For the
// sequence cut short, the expected text comes from the codec itself, so the test does not fix how
// a lone lead byte is shown.
TEST(RVToolsDecode, Utf8AndItsFallback)
{
    EXPECT_EQ(RVTools::DecodeUtf8(QByteArray("caf\xC3\xA9")), QStringLiteral("caf\u00E9"));
    // Text ends at the first zero byte.
    EXPECT_EQ(RVTools::DecodeUtf8(QByteArray("ab\0cd", 5)), QStringLiteral("ab"));
    EXPECT_EQ(RVTools::DecodeUtf8(QByteArray()), QString());

    // "中文" in GBK is not valid UTF-8: the whole array is read as GBK.
    const QByteArray gbk("\xD6\xD0\xCE\xC4");
    EXPECT_EQ(RVTools::DecodeUtf8(gbk), QStringLiteral("\u4E2D\u6587"));
    // A sequence cut off at the end is invalid as well.
    EXPECT_EQ(RVTools::DecodeUtf8(QByteArray("\xD6\xD0\xE4")),
              QTextCodec::codecForName("GBK")->toUnicode("\xD6\xD0\xE4"));
}

TEST(RVToolsJson, StringToJson)
{
    QJsonValue value(QStringLiteral("untouched"));
    EXPECT_EQ(RVTools::StringToJson(QString(), value), RVTools::kNotJson);
    EXPECT_EQ(RVTools::StringToJson(QStringLiteral("plain words"), value), RVTools::kNotJson);
    // Text that does not parse leaves the target as it was.
    EXPECT_EQ(value.toString(), QStringLiteral("untouched"));

    EXPECT_EQ(RVTools::StringToJson(QStringLiteral("[1,\"a\"]"), value), RVTools::kJsonOk);
    ASSERT_TRUE(value.isArray());
    EXPECT_EQ(value.toArray().size(), 2);

    EXPECT_EQ(RVTools::StringToJson(QStringLiteral("{\"k\":\"v\"}"), value), RVTools::kJsonOk);
    ASSERT_TRUE(value.isObject());
    EXPECT_EQ(value.toObject().value(QStringLiteral("k")).toString(), QStringLiteral("v"));

    // What follows a zero character is not part of the text.
    EXPECT_EQ(RVTools::StringToJson(QStringLiteral("{\"k\":1}") + QChar(0) + QStringLiteral("junk"),
                                    value),
              RVTools::kJsonOk);
}

// An array is valid JSON, so the result is kJsonOk although the object was not filled. A caller
// cannot tell from the code alone that an object was read.
TEST(RVToolsJson, StringToJsonObjectKeepsItsObjectForAnArray)
{
    QJsonObject object;
    EXPECT_EQ(RVTools::StringToJsonObject(QStringLiteral("[1,2]"), object), RVTools::kJsonOk);
    EXPECT_TRUE(object.isEmpty());
    EXPECT_EQ(RVTools::StringToJsonObject(QStringLiteral("{\"a\":true}"), object),
              RVTools::kJsonOk);
    EXPECT_TRUE(object.value(QStringLiteral("a")).toBool());
    EXPECT_EQ(RVTools::StringToJsonObject(QStringLiteral("{"), object), RVTools::kNotJson);
    EXPECT_TRUE(object.value(QStringLiteral("a")).toBool());
}

TEST(RVToolsJson, ArrayTextIsIndentedAndObjectTextCompact)
{
    QJsonArray array;
    array.append(1);
    EXPECT_EQ(RVTools::JsonArrayToString(array), QStringLiteral("[\n    1\n]\n"));
    QJsonObject object;
    object.insert(QStringLiteral("b"), 2);
    object.insert(QStringLiteral("a"), QStringLiteral("\u00E9"));
    // QJsonObject keeps its keys sorted, so "a" comes before "b" although it was inserted later.
    // The accented letter is written as itself, not as an escape.
    EXPECT_EQ(RVTools::JsonObjectToString(object), QStringLiteral("{\"a\":\"\u00E9\",\"b\":2}"));
}

TEST(RVToolsJson, ReadJsonFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QJsonObject object;
    EXPECT_EQ(RVTools::ReadJsonFile(folder.filePath(QStringLiteral("missing.json")), object),
              RVTools::kFileNotOpened);
    // A folder and a FIFO are no files to read; the FIFO would block.
    EXPECT_EQ(RVTools::ReadJsonFile(folder.path(), object), RVTools::kFileNotOpened);
    const QString strFifo = folder.filePath(QStringLiteral("fifo"));
    // mkfifo is a POSIX call; the mode 0600 gives the owner alone access.
    ASSERT_EQ(mkfifo(QFile::encodeName(strFifo).constData(), 0600), 0);
    EXPECT_EQ(RVTools::ReadJsonFile(strFifo, object), RVTools::kFileNotOpened);

    const QString strWords = folder.filePath(QStringLiteral("words.json"));
    ASSERT_TRUE(WriteFile(strWords, "plain words"));
    EXPECT_EQ(RVTools::ReadJsonFile(strWords, object), RVTools::kNotJson);

    const QString strProfile = folder.filePath(QStringLiteral("PLA.conf"));
    ASSERT_TRUE(WriteFile(strProfile, "{\"name\":\"PLA \xC3\xA9\",\"speed\":40}"));
    EXPECT_EQ(RVTools::ReadJsonFile(strProfile, object), RVTools::kJsonOk);
    EXPECT_EQ(object.value(QStringLiteral("name")).toString(), QStringLiteral("PLA \u00E9"));
    EXPECT_EQ(object.value(QStringLiteral("speed")).toInt(), 40);

    // Into a value, an array is told from an object; into an object it
    // leaves the object as it was.
    const QString strArray = folder.filePath(QStringLiteral("array.json"));
    ASSERT_TRUE(WriteFile(strArray, "[1,2]"));
    QJsonValue value;
    EXPECT_EQ(RVTools::ReadJsonFile(strArray, value), RVTools::kJsonOk);
    EXPECT_TRUE(value.isArray());
    // The object still holds the profile read earlier, so the speed of 40 below shows that the
    // array did not clear it.
    EXPECT_EQ(RVTools::ReadJsonFile(strArray, object), RVTools::kJsonOk);
    EXPECT_EQ(object.value(QStringLiteral("speed")).toInt(), 40);
    EXPECT_EQ(RVTools::ReadJsonFile(strProfile, value), RVTools::kJsonOk);
    EXPECT_TRUE(value.isObject());
    EXPECT_EQ(RVTools::ReadJsonFile(strWords, value), RVTools::kNotJson);
}
