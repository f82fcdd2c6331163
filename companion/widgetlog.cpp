/*
 * Logs panel text and turns numbers into text.
 */
#include "companion/widgetlog.h"

#include "foundation/dllog.h"

void WidgetLog(const std::string& strText)
{
    dl_log(2, __LINE__, __func__, __FILE__, "%s", strText.c_str());
}

QString NumText(double dValue)
{
    // At 15 digits, 0.1 + 0.2 gives "0.3".
    return QString::number(dValue, 'g', 15);
}
