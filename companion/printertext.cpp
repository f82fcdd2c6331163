/*
 * Copies fixed-size text fields into QStrings, counting units up to the first zero or the field's
 * end, whichever comes first.
 */
#include "companion/printertext.h"

QString FixedLatin1(const char* sz, size_t nField)
{
    size_t n = 0;
    while (n < nField && sz[n] != 0)
        ++n;
    return QString::fromLatin1(sz, static_cast<int>(n));
}

QString PrinterName(const PrinterInfo& info)
{
    size_t n = 0;
    while (n < 16 && info.szPrinterName[n] != 0)
        ++n;
    return QString::fromUtf16(info.szPrinterName, static_cast<int>(n));
}
