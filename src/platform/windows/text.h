// The Windows files' text: names in UTF-8 in the program and UTF-16 for
// the system, and the system's words for an error, on one line in UTF-8 as
// every line is.
#pragma once

#include <windows.h>

#include <string>

// The system's text for an error code, on one line, without the full stop.
std::string system_message(DWORD code);

// The same for GetLastError().
std::string last_error();

// Names: UTF-8 in the program, UTF-16 for the system.
std::wstring widen(const std::string &utf8);
std::string narrow(const std::wstring &wide);
