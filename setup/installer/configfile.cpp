// The configuration file reader (see configfile.h).
#include "configfile.h"

#include "common/setuplog.h"

namespace {
const WCHAR* const kSection = WSZ("NRPK70");
const WCHAR* const kFileName = WSZ("NRPK70_Config.VTX");
}  // namespace

// The buffer is emptied first, so a caller that ignores the NULL answer still reads an empty
// string. The file is looked for by a path relative to the current folder, then beside the running
// program.
WCHAR* GetDriverInfoFromFile(const WCHAR* pszKey, WCHAR* pszBuffer, DWORD cchBuffer) {
    if (!pszBuffer || cchBuffer == 0) return nullptr;
    pszBuffer[0] = 0;
    const NkWString strHere = NkWString(WSZ(".\\")) + kFileName;
    DWORD cch = GetPrivateProfileStringW(kSection, pszKey, WSZ(""), pszBuffer, cchBuffer, strHere.c_str());
    // GetPrivateProfileStringW answers the count of characters copied, so a key that is present
    // but empty counts as missing here, just as a missing file does, and the program's folder is
    // tried.
    if (cch == 0) {
        WCHAR szProgram[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, szProgram, MAX_PATH);
        NkWString strFolder(szProgram);
        const size_t nSlash = strFolder.rfind(WSZ('\\'));
        // Without a backslash in the module path the folder is empty, and the second path becomes
        // a backslash plus the file name.
        strFolder = nSlash == NkWString::npos ? NkWString() : strFolder.substr(0, nSlash);
        const NkWString strThere = strFolder + WSZ("\\") + kFileName;
        cch = GetPrivateProfileStringW(kSection, pszKey, WSZ(""), pszBuffer, cchBuffer, strThere.c_str());
    }
    if (cch == 0) {
        WriteSetupLog(WSZ("GetDriverInfoFromFile : GetPrivateProfileString  failed. (%d)"),
                      static_cast<int>(GetLastError()));
        return nullptr;
    }
    return pszBuffer;
}
