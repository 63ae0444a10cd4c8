// nrpk70-replay: plays a job trace (written by nrpk70-print --trace) through the Windows build of
// the plug-in and writes the bytes the plug-in sent to the spooler.
//
//   nrpk70-replay JOB.trace -o OUT.prn [--plugin NKUNI70.dll] [--reset]
//
// Exit codes: 0 replayed as the trace recorded it; 1 the plug-in could not be loaded or created
// or OUT could not be written; 2 a bad command line, a damaged or truncated trace, or a machine
// the trace cannot be set up on (code pages); 3 replayed, but the plug-in did not do what the
// trace recorded (the differences are listed).
#include <cstdio>
#include <string>
#include <vector>

#include "imports.h"
#include "player.h"
#include "services.h"

namespace {

// {6D6ABF26-9F38-11D1-882A-00C04FB961EC}, the plug-in's class id.
const CLSID kPluginClassId = {0x6D6ABF26, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};
constexpr LONGLONG kMaxTraceBytes = 1LL << 30;

void PrintUsage(FILE* out) {
    std::fputs(
        "usage: nrpk70-replay JOB.trace -o OUT.prn [--plugin NKUNI70.dll] [--reset]\n"
        "  Plays the job trace through the plug-in and writes the bytes it sent to the printer\n"
        "  into OUT.prn.\n"
        "  --plugin PATH  the plug-in (default: NKUNI70.dll beside this program)\n"
        "  --reset        remove the package folder NRP-K70 of the Windows folder first\n"
        "  The trace format is described in docs/trace-format.md.\n",
        out);
}

std::wstring Wide(const char* psz) {
    const int cch = MultiByteToWideChar(CP_ACP, 0, psz, -1, nullptr, 0);
    std::wstring s(cch > 0 ? static_cast<size_t>(cch) : 0, L'\0');
    if (cch > 0) MultiByteToWideChar(CP_ACP, 0, psz, -1, s.data(), cch);
    if (!s.empty()) s.pop_back();
    return s;
}

bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* pBytes, std::string* pError) {
    HANDLE hFile = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        *pError = "cannot open (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    LARGE_INTEGER size{};
    bool bOk = GetFileSizeEx(hFile, &size) && size.QuadPart <= kMaxTraceBytes;
    if (bOk) {
        pBytes->resize(static_cast<size_t>(size.QuadPart));
        DWORD cbRead = 0;
        bOk = pBytes->empty() ||
              (ReadFile(hFile, pBytes->data(), static_cast<DWORD>(pBytes->size()), &cbRead, nullptr) &&
               cbRead == pBytes->size());
    }
    CloseHandle(hFile);
    if (!bOk) *pError = "cannot read (or larger than 1 GiB)";
    return bOk;
}

std::wstring DefaultPluginPath() {
    wchar_t szPath[MAX_PATH] = {};
    const DWORD cch = GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring path(szPath, cch < MAX_PATH ? cch : 0);
    const size_t slash = path.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"NKUNI70.dll";
}

// Loads the plug-in, binds the services the replay supplies and creates the plug-in object.
IPrintOemUni* CreatePlugin(const std::wstring& path, std::string* pError) {
    HMODULE hModule = LoadLibraryW(path.c_str());
    if (!hModule) {
        *pError = "cannot load the plug-in (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    if (nk::replay::RebindImports(hModule, nk::replay::Overrides(), pError) < 0) return nullptr;
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto pfnGetClassObject = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(hModule, "DllGetClassObject")));
    if (!pfnGetClassObject) {
        *pError = "the plug-in does not export DllGetClassObject";
        return nullptr;
    }
    void* pv = nullptr;
    if (FAILED(pfnGetClassObject(kPluginClassId, IID_IClassFactory, &pv)) || !pv) {
        *pError = "DllGetClassObject has no class factory for the plug-in's class";
        return nullptr;
    }
    auto* pFactory = static_cast<IClassFactory*>(pv);
    void* pPlugin = nullptr;
    const HRESULT hr = pFactory->CreateInstance(nullptr, IID_IPrintOemUni, &pPlugin);
    pFactory->Release();
    if (FAILED(hr) || !pPlugin) {
        *pError = "the plug-in object cannot be created";
        return nullptr;
    }
    return static_cast<IPrintOemUni*>(pPlugin);
}

// Runs this program again with the same command line and answers its exit code.
int RunAgain() {
    std::wstring commandLine = GetCommandLineW();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "nrpk70-replay: cannot start again (error %lu)\n", GetLastError());
        return 1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD dwExitCode = 1;
    GetExitCodeProcess(pi.hProcess, &dwExitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(dwExitCode);
}

}  // namespace

int main(int argc, char** argv) {
    std::string tracePath, outPath, pluginPath;
    bool bReset = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if ((arg == "-o" || arg == "--plugin") && i + 1 < argc) {
            (arg == "-o" ? outPath : pluginPath) = argv[++i];
        } else if (arg == "--reset") {
            bReset = true;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "nrpk70-replay: unknown option or missing value: %s\n", arg.c_str());
            PrintUsage(stderr);
            return 2;
        } else if (tracePath.empty()) {
            tracePath = arg;
        } else {
            std::fprintf(stderr, "nrpk70-replay: only one trace can be replayed at a time\n");
            return 2;
        }
    }
    if (tracePath.empty() || outPath.empty()) {
        PrintUsage(stderr);
        return 2;
    }

    std::vector<uint8_t> bytes;
    std::vector<nk::trace::Record> records;
    std::string error;
    if (!ReadWholeFile(Wide(tracePath.c_str()), &bytes, &error) || !nk::trace::ReadTrace(bytes, &records, &error)) {
        std::fprintf(stderr, "nrpk70-replay: %s: %s\n", tracePath.c_str(), error.c_str());
        return 2;
    }
    nk::replay::Player player(records, bReset);
    if (!player.Check(&error)) {
        std::fprintf(stderr, "nrpk70-replay: %s: %s\n", tracePath.c_str(), error.c_str());
        return 2;
    }
    // Under wine the font names of the job are mapped to the faces the tracing machine drew them
    // with; a process takes in new replacements when it starts, so the replay starts again.
    bool bFontsChanged = false;
    if (nk::replay::IsWine() && !nk::replay::SetWineFontReplacements(player.FontFaces(), &bFontsChanged, &error)) {
        std::fprintf(stderr, "nrpk70-replay: %s\n", error.c_str());
        return 2;
    }
    if (bFontsChanged) return RunAgain();
    IPrintOemUni* pPlugin =
        CreatePlugin(pluginPath.empty() ? DefaultPluginPath() : Wide(pluginPath.c_str()), &error);
    if (!pPlugin) {
        std::fprintf(stderr, "nrpk70-replay: %s\n", error.c_str());
        return 1;
    }
    if (!player.Play(pPlugin, &error)) {
        std::fprintf(stderr, "nrpk70-replay: %s: %s\n", tracePath.c_str(), error.c_str());
        return 2;
    }
    if (!nk::replay::WriteWholeFile(Wide(outPath.c_str()), player.SpooledBytes())) {
        std::fprintf(stderr, "nrpk70-replay: cannot write %s\n", outPath.c_str());
        return 1;
    }
    std::printf("nrpk70-replay: %zu bytes written to %s\n", player.SpooledBytes().size(), outPath.c_str());
    if (player.Differences().empty()) return 0;
    std::fprintf(stderr, "nrpk70-replay: %s: the plug-in did not do what the trace recorded:\n", tracePath.c_str());
    for (const std::string& difference : player.Differences()) std::fprintf(stderr, "  %s\n", difference.c_str());
    return 3;
}
