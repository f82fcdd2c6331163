#pragma once

// One log line of the widget panels through the log library: the text goes
// in as data (never as the format), at level "info".

#include <QString>
#include <string>

void WidgetLog(const std::string& strText);
inline void WidgetLog(const char* szText)
{
    WidgetLog(std::string(szText));
}
inline void WidgetLog(const QString& strText)
{
    WidgetLog(strText.toStdString());
}
// Shortest general form of a number, as the panels show and log them.
QString NumText(double dValue);
