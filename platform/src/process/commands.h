// commands.h - the command lines that act on the simulated machine (internal to platform/src).
#pragma once

#include <string>
#include <vector>

#include "nk/sim.h"

namespace nk::plat {

// Splits a command line at blanks outside double quotes; the quotes are removed.
std::vector<std::u16string> SplitCommandLine(const std::u16string& cmd);

// Runs a started command line against the machine when it is one the machine knows ("net
// start/stop NAME", the printer set-up tool, also behind "cmd /c"); any other command only
// stays recorded. Relative paths of the command start in directory (the machine's current
// folder when empty). Answers the process's exit code (0 for a recorded command).
DWORD RunCommand(nk::sim::Machine& machine, const std::u16string& commandLine, const std::u16string& directory);

// A start of the package's own program that the setup programs start, "NRPK70_Uninstaller.exe"
// (by file name, any letter case, with or without ".exe"), which the machine runs for real
// (nk::sim::ProgramMachine): the program file as a Windows path (relative names taken from the
// directory), its arguments and its current folder.
struct HandOff {
    std::u16string program;    // C:\Package\NRPK70_Uninstaller.exe
    std::u16string arguments;  // "/su"
    std::u16string directory;  // C:\Package
};
// The hand-off of a recorded start (ShellExecute: its file, parameters and folder; WinExec: its
// command line and the starting program's current folder); false for any other program.
bool HandOffOf(const nk::sim::Launch& launch, const std::u16string& currentDirectory, HandOff* pHandOff);
// True when the start is a hand-off whose program file is not on the machine: the start fails
// with ERROR_FILE_NOT_FOUND, as Windows' does.
bool IsMissingHandOff(const nk::sim::Machine& machine, const nk::sim::Launch& launch);

// "rundll32 printui.dll,PrintUIEntry ..." (args without "cmd /c"); see process/printui.cpp.
DWORD RunPrinterSetupTool(nk::sim::Machine& machine, const std::vector<std::u16string>& args,
                          const std::u16string& directory);

}  // namespace nk::plat
