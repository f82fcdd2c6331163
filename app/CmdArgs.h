#pragma once

// Readers of one token of a command's parameter text. A token is typed by
// someone: it counts only when it is exactly one number.

#include <QString>
#include <vector>

#include "foundation/cfutility.h"

inline bool TokenToInt(const QString& strToken, int& nValue)
{
    const std::vector<int32_t> values = StrToIntList(strToken);
    if (values.size() != 1)
        return false;
    nValue = values.front();
    return true;
}

inline bool TokenToDouble(const QString& strToken, double& dValue)
{
    const std::vector<double> values = StrToDoubleList(strToken);
    if (values.size() != 1)
        return false;
    dValue = values.front();
    return true;
}
