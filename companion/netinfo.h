#pragma once

// The texts of a printer's network settings as the settings page shows
// them: the access point list, the network information and the record of
// the access point in use. The texts come from the printer (outside input):
// what does not parse gives an empty list.

#include <QString>
#include <QVariantList>
#include <cstdint>
#include <string>

// {"name": "a|b", "state": "1|0"}: one entry (txt, name, state) per name
// that has a state at its position.
QVariantList ParseAccessPointList(const std::string& strJson);
// The members "state", "ssid", "ip", "dns", "mask", "gate", "mac", in this
// order, as entries (txt in capitals, value); empty when it does not parse.
QVariantList ParseNetworkInfo(const std::string& strJson);
// Marks the access point named strCurrent in the list and moves it to the
// front; 0 when found, -1 otherwise.
int MarkCurrentAccessPoint(QVariantList& list, const QString& strCurrent);
// The extended access point record: the name in use (bytes 0 to 31) and
// the wired network text (32 to 63), Latin-1, each up to its first zero.
void SplitSsidRecord(const uint8_t (&record)[64], QString& strSsid, QString& strLan);
// The printer name field: the first 15 UTF-16 units, zero filled to 16.
void PrinterNameField(const QString& strName, char16_t (&field)[16]);
