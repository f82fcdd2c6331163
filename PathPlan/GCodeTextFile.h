#pragma once

// The G-code text file a print job writes beside its motion program: lines
// gathered in a buffer and handed to a SafeFileWriter in large blocks, so the
// file replaces an old one only when every line reached it.

#include <string>
#include <string_view>

#include "foundation/safefile.h"

class GCodeTextFile
{
public:
    explicit GCodeTextFile(const std::u16string& strPath) : m_File(strPath) {}

    bool IsOpen() const { return m_File.IsOpen(); }
    void Write(std::string_view text)
    {
        m_Buffer.append(text);
        if (m_Buffer.size() >= kBlockBytes)
            FlushBuffer();
    }
    // True when everything was written and the file took the target's place.
    bool Commit()
    {
        FlushBuffer();
        return m_File.Commit();
    }

private:
    static constexpr size_t kBlockBytes = size_t{1} << 18;

    void FlushBuffer()
    {
        if (!m_Buffer.empty())
            m_File.Write(m_Buffer.data(), m_Buffer.size());
        m_Buffer.clear();
    }

    SafeFileWriter m_File;
    std::string m_Buffer;
};
