// script.h - the answers a console run of a setup program takes before the terminal: the lines
// of the file named by the environment variable NRPK70_SCRIPT.
//
//   std::vector<std::string> script;
//   if (!ReadScript("NRPK70_Installer", &script)) return SETUP_EXIT_NO_MACHINE;
//
// Empty lines are skipped; a line ending in CRLF reads like one ending in LF. No answers when
// NRPK70_SCRIPT is not set. False, told on standard error naming the program, when the file
// cannot be read or is a folder.
#pragma once

#include <string>
#include <vector>

bool ReadScript(const char* pszProgram, std::vector<std::string>* pLines);
