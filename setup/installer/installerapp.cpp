// The installer's application object and crash report (see installerapp.h).
#include "installerapp.h"

#include <cstring>
#include <vector>

namespace {

// The file is written beside the running program, opened without sharing and overwritten if
// present. Open and write failures are silently ignored.
void WriteProgramFile(const WCHAR* pszName, const void* pData, DWORD cb) {
    WCHAR szProgram[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szProgram, MAX_PATH);
    NkWString strPath(szProgram);
    const size_t nSlash = strPath.rfind(WSZ('\\'));
    // With no backslash in the module path, the file goes to "." (the current folder).
    strPath = (nSlash == NkWString::npos ? NkWString(WSZ(".")) : strPath.substr(0, nSlash)) + WSZ("\\") + pszName;
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return;
    DWORD dwWritten = 0;
    WriteFile(hFile, pData, cb, &dwWritten, nullptr);
    CloseHandle(hFile);
}

}  // namespace

void WriteCrashReport(const char* pszWhat) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    char szText[1024];
    NkFormatA(szText, sizeof szText,
              "NRPK70_Installer ended by an exception\r\n%04u-%02u-%02u %02u:%02u:%02u\r\n%s\r\n", st.wYear, st.wMonth,
              st.wDay, st.wHour, st.wMinute, st.wSecond, pszWhat ? pszWhat : "");
    WriteProgramFile(WSZ("ERRORLOG.TXT"), szText, static_cast<DWORD>(std::strlen(szText)));
    // The dump: a marker, the time and the text; the platform has no process memory to add.
    const char kMarker[8] = {'N', 'K', 'D', 'U', 'M', 'P', '1', 0};
    std::vector<char> dump(kMarker, kMarker + sizeof kMarker);
    dump.insert(dump.end(), reinterpret_cast<const char*>(&st), reinterpret_cast<const char*>(&st) + sizeof st);
    dump.insert(dump.end(), szText, szText + std::strlen(szText));
    WriteProgramFile(WSZ("CRASH.DMP"), dump.data(), static_cast<DWORD>(dump.size()));
}

// CrashGuard wraps the whole body. Both paths return FALSE, and the outcome is carried in
// m_nExitCode for ExitInstance.
BOOL CVTXPOS_InstallerApp::InitInstance(const std::vector<NkWString>& argv) {
    return CrashGuard([&]() -> BOOL {
        SelectInstallerProgram();
        // A count above 1 means another copy holds the counter. That copy's windows are tried in
        // order: port dialog, progress, main title. The first one found is brought forward.
        if (m_host.IncrementInstanceCounter() > 1) {
            for (const WCHAR* pszTitle : {WSZ("Port Type"), WSZ("Installation Progress"), WSZ("NRPK70_Installer")})
                if (m_host.ActivateWindow(pszTitle)) break;
            m_nExitCode = SETUP_EXIT_ALREADY_RUNNING;
            return FALSE;
        }
        CVTXPOS_InstallerDlg dlg(m_host.View(), argv);
        m_host.RunModal(dlg);
        // The exit code is taken from the dialog after RunModal returns, once its flow has ended.
        m_nExitCode = dlg.ExitCode();
        return FALSE;
    });
}
