// resources.h - the programs' resource scripts on this platform (for hosts, build glue and
// tests; not for system code).
//
// A resource script is the text of a program's .rc file with the headers it includes put in
// front of it (the build does this, see resources/CMakeLists.txt). The layer reads from it
// what LoadStringW (and the dialog calls) answer for the program's own module. Understood:
// "#define NAME NUMBER" lines, and STRINGTABLE blocks of NUMBER-or-NAME "text" lines with the
// resource compiler's escapes (\\ \" \n \r \t and "" for a quote). Other lines are skipped.
//
//   nk::res::RegisterScript("NRPK70_Installer", scriptText);   // once per program
//   nk::res::SelectProgram("NRPK70_Installer");                // whose module this process is
#pragma once

#include <string>

namespace nk::res {

// Registers (or replaces) the script of a program. The first program registered in a process
// becomes its module's resources unless SelectProgram chooses another.
void RegisterScript(const std::string& program, const std::string& script);
// Makes a registered program's script the resources of the process's module; false when
// no script of that name is registered.
bool SelectProgram(const std::string& program);

}  // namespace nk::res
