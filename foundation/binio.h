#pragma once

// Little-endian binary records, read and written field by field so that a
// file's layout never depends on struct padding or the host's byte order.
//
// ByteReader is a bounded cursor over bytes already in memory: every read
// checks the bytes left, and once a read fails the reader stays failed and
// yields zeros, so a parser can read a whole record and check Ok() once.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

class ByteReader
{
public:
    ByteReader(const void* pData, size_t nSize)
        : m_pData(static_cast<const unsigned char*>(pData)), m_nSize(nSize)
    {
    }

    bool Ok() const { return m_bOk; }
    size_t Position() const { return m_nPos; }
    size_t Size() const { return m_nSize; }
    size_t Remaining() const { return m_nSize - m_nPos; }
    // True when n more bytes can be read; use it to check a count from the
    // file against the bytes left before allocating anything for it.
    bool Has(size_t nBytes) const { return m_bOk && nBytes <= Remaining(); }
    // Whether count records of a given size fit in what is left, without
    // overflowing the multiplication.
    bool HasRecords(uint64_t nCount, size_t nRecordSize) const
    {
        return m_bOk && (nRecordSize == 0 || nCount <= Remaining() / nRecordSize);
    }
    void Fail() { m_bOk = false; }

    bool Skip(size_t nBytes)
    {
        if (!Has(nBytes))
            return Fail(), false;
        m_nPos += nBytes;
        return true;
    }
    bool Seek(size_t nPos)
    {
        if (!m_bOk || nPos > m_nSize)
            return Fail(), false;
        m_nPos = nPos;
        return true;
    }
    bool ReadBytes(void* pOut, size_t nBytes)
    {
        if (!Has(nBytes))
        {
            Fail();
            std::memset(pOut, 0, nBytes);
            return false;
        }
        std::memcpy(pOut, m_pData + m_nPos, nBytes);
        m_nPos += nBytes;
        return true;
    }
    const unsigned char* Current() const { return m_pData + m_nPos; }

    template <typename T>
    T Read()
    {
        static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, char16_t>);
        unsigned char bytes[sizeof(T)];
        if (!ReadBytes(bytes, sizeof(T)))
            return T{};
        return FromLittleEndian<T>(bytes);
    }
    uint8_t U8() { return Read<uint8_t>(); }
    uint16_t U16() { return Read<uint16_t>(); }
    int16_t I16() { return Read<int16_t>(); }
    uint32_t U32() { return Read<uint32_t>(); }
    int32_t I32() { return Read<int32_t>(); }
    uint64_t U64() { return Read<uint64_t>(); }
    int64_t I64() { return Read<int64_t>(); }
    float F32() { return Read<float>(); }
    double F64() { return Read<double>(); }

    template <typename T>
    static T FromLittleEndian(const unsigned char* pBytes)
    {
        using U = std::conditional_t<
            sizeof(T) == 1, uint8_t,
            std::conditional_t<sizeof(T) == 2, uint16_t,
                               std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
        U value = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            value |= static_cast<U>(static_cast<U>(pBytes[i]) << (8 * i));
        T result;
        std::memcpy(&result, &value, sizeof(T));
        return result;
    }

private:
    const unsigned char* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
    bool m_bOk = true;
};

// Appends little-endian fields to a byte string.
class ByteWriter
{
public:
    explicit ByteWriter(std::string& strOut) : m_strOut(strOut) {}

    template <typename T>
    ByteWriter& Put(T value)
    {
        unsigned char bytes[sizeof(T)];
        ToLittleEndian(value, bytes);
        m_strOut.append(reinterpret_cast<const char*>(bytes), sizeof(T));
        return *this;
    }
    // Stores a value's bytes little-endian at pBytes: the counterpart of
    // ByteReader::FromLittleEndian, for writers that fill a buffer in place.
    template <typename T>
    static void ToLittleEndian(T value, unsigned char* pBytes)
    {
        static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, char16_t>);
        using U = std::conditional_t<
            sizeof(T) == 1, uint8_t,
            std::conditional_t<sizeof(T) == 2, uint16_t,
                               std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
        U bits;
        std::memcpy(&bits, &value, sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i)
            pBytes[i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFF);
    }
    ByteWriter& U8(uint8_t v) { return Put(v); }
    ByteWriter& U16(uint16_t v) { return Put(v); }
    ByteWriter& I16(int16_t v) { return Put(v); }
    ByteWriter& U32(uint32_t v) { return Put(v); }
    ByteWriter& I32(int32_t v) { return Put(v); }
    ByteWriter& U64(uint64_t v) { return Put(v); }
    ByteWriter& I64(int64_t v) { return Put(v); }
    ByteWriter& F32(float v) { return Put(v); }
    ByteWriter& F64(double v) { return Put(v); }
    ByteWriter& Bytes(const void* pData, size_t nBytes)
    {
        m_strOut.append(static_cast<const char*>(pData), nBytes);
        return *this;
    }
    // A fixed-size field: the text cut to the field, the rest zero-filled.
    ByteWriter& FixedText(const std::string& strText, size_t nField)
    {
        const size_t n = strText.size() < nField ? strText.size() : nField;
        m_strOut.append(strText.data(), n);
        m_strOut.append(nField - n, '\0');
        return *this;
    }
    size_t Size() const { return m_strOut.size(); }

private:
    std::string& m_strOut;
};
