/*
 * Turns a layer stack into one CLI file, as text or as binary records. Both writers gather their
 * output in a pending string that starts with the shared header and then takes each layer followed
 * by its contours. Flush passes the string to the file writer whenever it has grown large, and
 * Finish writes the rest and commits. A failed write returns before the commit, so the commit must
 * stay the last step.
 */
#include "geometry/layer/clifile.h"

#include <charconv>
#include <cstdint>

#include "foundation/binio.h"
#include "foundation/safefile.h"
#include "geometry/layer/units.h"

namespace
{
// The binary commands of the long form.
constexpr uint16_t kCliLayerCommand = 127;
constexpr uint16_t kCliPolylineCommand = 130;
// Output is handed to the file in pieces of about this size.
constexpr size_t kFlushBytes = size_t{1} << 20;

// The header lines up to the layer count, shared by both forms.
std::string Header(const char* szForm, const CLayers& layers)
{
    std::string strHeader = "$$HEADERSTART\n";
    strHeader += szForm;
    strHeader += "\n$$UNITS/1\n$$VERSION/200\n$$LAYERS/ ";
    strHeader += std::to_string(static_cast<int>(layers.size()));
    // No line end here: the text form adds its own, while the first binary record must start at
    // the very next byte.
    strHeader += "\n$$HEADEREND";
    return strHeader;
}

// A number with a fixed count of decimals, whatever the locale.
void AppendFixed(std::string& strOut, double dValue, int nDecimals)
{
    char buffer[64];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof(buffer), dValue, std::chars_format::fixed, nDecimals);
    strOut.append(buffer, result.ptr);
}

// Writes what has piled up once it is large, or at the end.
bool Flush(SafeFileWriter& file, std::string& strPending, bool bFinal)
{
    if (!bFinal && strPending.size() < kFlushBytes)
        return true;
    const bool bOk = file.Write(strPending);
    // Emptied even after a failed write; the callers then give up, so the lost piece is not needed
    // again.
    strPending.clear();
    return bOk;
}

int Finish(SafeFileWriter& file, std::string& strPending)
{
    // The order matters: a failed last write skips the commit.
    if (!Flush(file, strPending, true) || !file.Commit())
        return kCliWriteFailed;
    return kCliSaved;
}
}  // namespace

int SaveCLIAscii(const std::u16string& strPath, const CLayers& layers)
{
    SafeFileWriter file(strPath);
    if (!file.IsOpen())
        return kCliWriteFailed;
    std::string strOut = Header("$$ASCII", layers);
    strOut += "\n$$GEOMETRYSTART\n";
    for (const CLayer& layer : layers)
    {
        strOut += "$$LAYER/";
        // Rounds to 0.01 mm, so 0.054 is written as 0.05; the binary form stores the height as a
        // float instead.
        AppendFixed(strOut, layer.m_dHeight, 2);
        strOut += " \n";
        for (const CContour& c : layer.m_Contours)
        {
            if (c.empty())
                continue;
            strOut += "$$POLYLINE/";
            strOut += std::to_string(c.m_nContourID);
            strOut += ' ';
            strOut += std::to_string(static_cast<int32_t>(c.m_nDirection));
            strOut += ' ';
            // Counts points, not numbers: a square with its repeated closing point gives 5,
            // followed by 10 coordinates.
            strOut += std::to_string(static_cast<int32_t>(c.size()));
            strOut += ' ';
            for (const ClipperLib::IntPoint& p : c)
            {
                strOut += ' ';
                AppendFixed(strOut, UnitsToMm(p.X), 3);
                strOut += ' ';
                AppendFixed(strOut, UnitsToMm(p.Y), 3);
            }
            strOut += '\n';
            if (!Flush(file, strOut, false))
                return kCliWriteFailed;
        }
    }
    return Finish(file, strOut);
}

int SaveCLIBinary(const std::u16string& strPath, const CLayers& layers)
{
    SafeFileWriter file(strPath);
    if (!file.IsOpen())
        return kCliWriteFailed;
    std::string strOut = Header("$$BINARY", layers);
    // Appends to strOut itself, behind the header, so Flush can empty the string between records.
    ByteWriter out(strOut);
    for (const CLayer& layer : layers)
    {
        out.U16(kCliLayerCommand).F32(static_cast<float>(layer.m_dHeight));
        for (const CContour& c : layer.m_Contours)
        {
            if (c.empty())
                continue;
            // A polyline takes 14 bytes before its points and 8 for each point, so 5 points make
            // 54 bytes.
            out.U16(kCliPolylineCommand)
                .I32(c.m_nContourID)
                .I32(static_cast<int32_t>(c.m_nDirection))
                .I32(static_cast<int32_t>(c.size()));
            for (const ClipperLib::IntPoint& p : c)
                out.F32(static_cast<float>(UnitsToMm(p.X))).F32(static_cast<float>(UnitsToMm(p.Y)));
            if (!Flush(file, strOut, false))
                return kCliWriteFailed;
        }
    }
    return Finish(file, strOut);
}
