#pragma once

// Text, JSON and random-number helpers of the web client, also used by the
// rest of the studio for JSON texts. Every operation is a class-level
// function; an instance exists only so that QML can hold one.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <cstdint>

class RVTools : public QObject
{
    Q_OBJECT

public:
    // Results of the JSON helpers.
    static constexpr int kJsonOk = 0;
    static constexpr int kNotJson = -102;
    static constexpr int kFileNotOpened = -207;

    explicit RVTools(QObject* parent = nullptr);

    // A number from a to a + b - 1 (b > 0), spread over the range by the
    // service's long-standing formula. A b of 0 or less is a caller's fault:
    // it is reported and a is returned.
    static int RandomInt(int a, int b);
    // "&" and a decimal number below 32768: a suffix that makes an address
    // unique.
    static QString RandomNumberString();
    // Seeds this thread's generator; without a call it is seeded once from
    // the system's entropy source. Each thread has its own generator.
    static void SeedRandom(uint32_t nSeed);

    // The bytes as UTF-8 up to the first zero byte; bytes that are not valid
    // UTF-8 anywhere are taken as GBK instead, whole.
    static QString DecodeUtf8(const QByteArray& bytes);

    // Parses the text (its UTF-8 bytes before the first zero byte, then, when
    // that gives no document, its local 8-bit bytes) and stores the
    // document's object or array in value. kNotJson, with value unchanged,
    // when neither gives a document.
    static int StringToJson(const QString& strText, QJsonValue& value);
    // StringToJson; the object is set only when the document is an object
    // (an array also returns kJsonOk, with the object unchanged).
    static int StringToJsonObject(const QString& strText, QJsonObject& object);

    // Indented JSON text of an array, compact JSON text of an object.
    static QString JsonArrayToString(const QJsonArray& array);
    static QString JsonObjectToString(const QJsonObject& object);

    // Reads a regular file as UTF-8 JSON into object: kFileNotOpened when it
    // cannot be opened (a folder, a FIFO or a device counts as such),
    // otherwise the result of StringToJsonObject.
    static int ReadJsonFile(const QString& strPath, QJsonObject& object);
    // The same into a value, which then tells an object from an array.
    static int ReadJsonFile(const QString& strPath, QJsonValue& value);
};
