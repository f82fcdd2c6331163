#include "engine/nozzletext.h"

#include "foundation/numtext.h"

namespace
{
constexpr std::string_view kUnit = "mm";

std::string_view TrimTrailingBlanks(std::string_view strText)
{
    while (!strText.empty() && IsCBlank(strText.back()))
        strText.remove_suffix(1);
    return strText;
}

bool EndsWithUnit(std::string_view strText)
{
    if (strText.size() < kUnit.size())
        return false;
    const std::string_view strEnd = strText.substr(strText.size() - kUnit.size());
    for (size_t i = 0; i < kUnit.size(); ++i)
    {
        // "MM" is the same unit; a hand-edited file may shout.
        const char c = strEnd[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != kUnit[i])
            return false;
    }
    return true;
}
}  // namespace

bool ParseNozzleText(std::string_view strText, double& dDiameter)
{
    strText = TrimTrailingBlanks(strText);
    if (EndsWithUnit(strText))
        strText.remove_suffix(kUnit.size());
    double dRead = 0.0;
    // The whole rest must be the number: "0.4mm" and "0.4 mm" name 0.4, but
    // "0.4mmx" or "mm" name nothing. Blanks around it are skipped.
    if (!ParseWholeDouble(strText, dRead))
        return false;
    if (!(dRead >= kMinNozzleDia && dRead <= kMaxNozzleDia))
        return false;
    dDiameter = dRead;
    return true;
}
