#pragma once

// Compact JSON objects of text members in the order given, as the printers
// expect them (they read the members in that order). The texts are UTF-8;
// quotes, backslashes and control characters are escaped.

#include <initializer_list>
#include <string>
#include <utility>

std::string JsonObjectText(std::initializer_list<std::pair<const char*, std::string>> members);
