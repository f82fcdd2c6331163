#include "Tools/rvtools.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTextCodec>
#include <optional>
#include <random>

#include "foundation/assertreport.h"
#include "foundation/cfutility.h"

namespace
{
// One generator per thread: a generator shared by threads would need a lock,
// and reseeding from the clock on every call, as the service's formulas were
// first written, repeats values within one clock tick.
std::mt19937& ThreadGenerator()
{
    thread_local std::optional<std::mt19937> generator;
    if (!generator)
    {
        std::random_device entropy;
        generator.emplace(entropy());
    }
    return *generator;
}

// The formulas were made for a generator of 15-bit values.
int Next15BitValue()
{
    return static_cast<int>(ThreadGenerator()() >> 17);
}

QJsonDocument ParseDocument(const QByteArray& bytes)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonDocument();
    return document;
}

QByteArray BeforeFirstZero(const QByteArray& bytes)
{
    const int nZero = bytes.indexOf('\0');
    return nZero < 0 ? bytes : bytes.left(nZero);
}
}  // namespace

RVTools::RVTools(QObject* parent) : QObject(parent) {}

int RVTools::RandomInt(int a, int b)
{
    HV_ASSERT(b > 0);
    if (b <= 0)
        return a;
    const int r = Next15BitValue();
    const int nSpread = static_cast<int>(r / 32767.0 * 82934829.0);
    // Wide arithmetic: a + (b - 1) may lie beyond int for extreme callers,
    // whose result then wraps instead of being undefined.
    return static_cast<int>(static_cast<int64_t>(a) + nSpread % b);
}

QString RVTools::RandomNumberString()
{
    return QStringLiteral("&") + QString::number(Next15BitValue() % 999999);
}

void RVTools::SeedRandom(uint32_t nSeed)
{
    ThreadGenerator().seed(nSeed);
}

QString RVTools::DecodeUtf8(const QByteArray& bytes)
{
    QTextCodec* pUtf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    pUtf8->toUnicode(bytes.constData(), bytes.size(), &state);
    // A sequence cut off at the end is as invalid as a wrong byte inside.
    if (state.invalidChars > 0 || state.remainingChars > 0)
    {
        if (QTextCodec* pGbk = QTextCodec::codecForName("GBK"))
            return pGbk->toUnicode(bytes);
    }
    return pUtf8->toUnicode(BeforeFirstZero(bytes));
}

int RVTools::StringToJson(const QString& strText, QJsonValue& value)
{
    QJsonDocument document = ParseDocument(BeforeFirstZero(strText.toUtf8()));
    if (document.isNull())
    {
        const std::string strLocal = QStrToStdStr(strText);
        document = ParseDocument(QByteArray(strLocal.data(), static_cast<int>(strLocal.size())));
    }
    if (document.isNull())
        return kNotJson;
    if (document.isObject())
        value = document.object();
    else
        value = document.array();
    return kJsonOk;
}

int RVTools::StringToJsonObject(const QString& strText, QJsonObject& object)
{
    QJsonValue value;
    const int nResult = StringToJson(strText, value);
    if (nResult == kJsonOk && value.isObject())
        object = value.toObject();
    return nResult;
}

QString RVTools::JsonArrayToString(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QString RVTools::JsonObjectToString(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

int RVTools::ReadJsonFile(const QString& strPath, QJsonObject& object)
{
    QJsonValue value;
    const int nResult = ReadJsonFile(strPath, value);
    if (nResult == kJsonOk && value.isObject())
        object = value.toObject();
    return nResult;
}

int RVTools::ReadJsonFile(const QString& strPath, QJsonValue& value)
{
    // Opening a FIFO for reading would wait for a writer; only regular files
    // are read.
    const QFileInfo info(strPath);
    if (!info.isFile())
        return kFileNotOpened;
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return kFileNotOpened;
    return StringToJson(QString::fromUtf8(file.readAll()), value);
}
