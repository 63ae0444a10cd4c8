// The setup programs' command line on Windows (winmain.h).
#ifdef _WIN32
#include "common/winmain.h"

std::vector<NkWString> CommandLineArguments() {
    std::vector<NkWString> args;
    int nArgs = 0;
    LPWSTR* ppszArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
    if (!ppszArgs) return args;
    for (int i = 0; i < nArgs; ++i) args.emplace_back(ppszArgs[i]);
    LocalFree(ppszArgs);
    return args;
}
#endif
