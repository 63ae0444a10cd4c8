// journal.cpp - the journal of a job, its copies, the preview file and the preview viewer.
//
// The journal ("<Windows folder>\NRP-K70\YYYYMMDD_hhmmss.jnl", named by the local time it was
// opened at) receives every byte the plug-in sends to the spooler, in order, without header or
// separator. At document end SendMultipleCopies appends the job n - 1 more times for n copies,
// closes the journal, copies it to "VTXPreview.prn" when the preview is on and deletes it unless
// it is to be kept. The journal is opened unshared for the whole job; a journal that cannot be
// opened (no folder, file held) leaves the job running without one. Two documents started in
// the same second share one name: the second appends to the first.
#include "debuglog.h"
#include "oemuni.h"
#include "settings.h"

namespace {

const WCHAR* const PREVIEW_FILE_NAME = WSZ("VTXPreview.prn");
const WCHAR* const PREVIEW_VIEWER = WSZ("VTXPreview.exe");
// Longest journal path, with the terminator (OemUniPlugin::m_szJournalPath).
constexpr size_t JOURNAL_PATH_CHARS = 512;
// The largest journal the copies may make (the journal with all its copies): 1 GiB holds a
// hundred copies of a 10 MB job; more is refused before any copy is written.
constexpr ULONGLONG JOURNAL_LIMIT = 1ULL << 30;
// ShellExecute answers above this value when the program was started.
constexpr INT_PTR SHELL_EXECUTE_STARTED_ABOVE = 32;

}  // namespace

HANDLE OemUniPlugin::GetFileHandle(PDEVOBJ) {
    LogMessage("GetFileHandle : START");
    WCHAR szFolder[JOURNAL_PATH_CHARS];
    SYSTEMTIME st;
    GetLocalTime(&st);
    m_szJournalPath[0] = 0;
    if (GetPackageFolderPath(szFolder, JOURNAL_PATH_CHARS))
        NkFormatW(m_szJournalPath, JOURNAL_PATH_CHARS, WSZ("%s\\%02u%02u%02u_%02u%02u%02u.jnl"), szFolder,
                  unsigned{st.wYear}, unsigned{st.wMonth}, unsigned{st.wDay}, unsigned{st.wHour}, unsigned{st.wMinute},
                  unsigned{st.wSecond});
    LogMessageW(WSZ("GetFileHandle : m_szJournalPath = %s"), m_szJournalPath);

    HANDLE hFile = m_szJournalPath[0] ? CreateFileW(m_szJournalPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                                      : INVALID_HANDLE_VALUE;
    if (hFile == INVALID_HANDLE_VALUE) {
        LogMessage("GetFileHandle : CreateFile failed.");
        LogMessage("GetFileHandle : END");
        return nullptr;
    }
    // An existing journal of the same name is appended to.
    SetFilePointer(hFile, 0, nullptr, FILE_END);
    LogMessage("GetFileHandle : END");
    return hFile;
}

BOOL OemUniPlugin::WritePrintDataToFile(const BYTE* pBuffer, DWORD dwCount) {
    if (!m_hFileHandle || !pBuffer) return FALSE;
    DWORD cbWritten = 0;
    BOOL bOk = WriteFile(m_hFileHandle, pBuffer, dwCount, &cbWritten, nullptr);
    LogMessage("WritePrintDataToFile : dwCount = %u, dwWritten = %u", static_cast<unsigned>(dwCount),
               static_cast<unsigned>(cbWritten));
    return bOk && cbWritten == dwCount;
}

void OemUniPlugin::CloseJournal() {
    if (!m_hFileHandle) return;
    CloseHandle(m_hFileHandle);
    m_hFileHandle = nullptr;
}

void OemUniPlugin::SendMultipleCopies(PDEVOBJ pdevobj) {
    LogMessage("SendMultipleCopies : START");
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!m_hFileHandle) {
        LogMessage("SendMultipleCopies : m_hFileHandle is NULL.");
        LogMessage("SendMultipleCopies : END");
        return;
    }
    if (!pdevobj || !pdevobj->pPublicDM) {
        LogMessage("SendMultipleCopies : pDevObj->pPublicDM is NULL.");
        LogMessage("SendMultipleCopies : END");
        return;
    }
    const BYTE* pbyValue = pOemPDEV ? pOemPDEV->m_UIInfo.byteValue : nullptr;
    DWORD dwCopies = pdevobj->pPublicDM->dmCopies >= 2 ? static_cast<DWORD>(pdevobj->pPublicDM->dmCopies)
                     : pbyValue                        ? pbyValue[SETTING_COPIES]
                                                       : 1;
    LogMessage("SendMultipleCopies : dwCopies = %u", static_cast<unsigned>(dwCopies));

    DWORD dwSize = 0;
    if (dwCopies >= 2) {
        LONG lHigh = 0;
        dwSize = SetFilePointer(m_hFileHandle, 0, &lHigh, FILE_END);
        if (dwSize == INVALID_SET_FILE_POINTER || dwSize == INVALID_FILE_SIZE || lHigh != 0) {
            LogMessage("SendMultipleCopies : INVALID_FILE_SIZE || INVALID_SET_FILE_POINTER");
            LogMessage("SendMultipleCopies : END");
            return;
        }
        LogMessage("SendMultipleCopies : dwSize = %u", static_cast<unsigned>(dwSize));
        if (!JournalHasRoomForCopies(dwSize, dwCopies)) dwCopies = 1;
    }
    if (dwCopies >= 2) {
        auto pSendbuf = static_cast<PBYTE>(LocalAlloc(LPTR, dwSize));
        if (!pSendbuf) {
            LogMessage("SendMultipleCopies : pSendbuf is NULL.");
            LogMessage("SendMultipleCopies : END");
            return;
        }
        DWORD cbRead = 0;
        if (SetFilePointer(m_hFileHandle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
            !ReadFile(m_hFileHandle, pSendbuf, dwSize, &cbRead, nullptr) || cbRead != dwSize) {
            LogMessage("SendMultipleCopies : ReadFile failed with (%d)", static_cast<int>(GetLastError()));
            LocalFree(pSendbuf);
            LogMessage("SendMultipleCopies : END");
            return;
        }
        // Reading left the position at the end: each copy goes after the last.
        for (DWORD i = 1; i < dwCopies; ++i) WritePrintDataToFile(pSendbuf, dwSize);
        LocalFree(pSendbuf);
    }
    CloseJournal();

    if (pbyValue && pbyValue[SETTING_PREVIEW]) {
        WCHAR szPreview[JOURNAL_PATH_CHARS];
        if (GetPackageFolderPath(szPreview, JOURNAL_PATH_CHARS) &&
            NkWcsCat(szPreview, JOURNAL_PATH_CHARS, WSZ("\\")) < JOURNAL_PATH_CHARS - 1 &&
            NkWcsCat(szPreview, JOURNAL_PATH_CHARS, PREVIEW_FILE_NAME) < JOURNAL_PATH_CHARS - 1) {
            if (!CopyFileW(m_szJournalPath, szPreview, FALSE))
                LogMessage("SendMultipleCopies : CopyFile failed. (%d)", static_cast<int>(GetLastError()));
        } else {
            LogMessage("SendMultipleCopies : CopyFile failed. (%d)", static_cast<int>(ERROR_INVALID_NAME));
        }
    }
    if (!pbyValue || !pbyValue[SETTING_KEEP_JOURNAL]) {
        if (!DeleteFileW(m_szJournalPath))
            LogMessage("SendMultipleCopies : DeleteFile failed. (%d)", static_cast<int>(GetLastError()));
    }
    LogMessage("SendMultipleCopies : END");
}

// Whether the journal of dwSize bytes may grow to dwCopies times that: within its limit and
// within the free space of its disk. A refusal is logged and leaves the journal with one copy.
bool OemUniPlugin::JournalHasRoomForCopies(DWORD dwSize, DWORD dwCopies) {
    const ULONGLONG ullJournal = ULONGLONG{dwSize} * dwCopies;
    if (ullJournal > JOURNAL_LIMIT) {
        LogMessage("SendMultipleCopies : %u copies of %u bytes would make a journal of %llu bytes, more than its "
                   "limit of %llu bytes; no copies are written.",
                   static_cast<unsigned>(dwCopies), static_cast<unsigned>(dwSize),
                   static_cast<unsigned long long>(ullJournal), static_cast<unsigned long long>(JOURNAL_LIMIT));
        return false;
    }
    WCHAR szFolder[JOURNAL_PATH_CHARS];
    ULARGE_INTEGER ulFree{};
    if (GetPackageFolderPath(szFolder, JOURNAL_PATH_CHARS) && GetDiskFreeSpaceExW(szFolder, &ulFree, nullptr, nullptr) &&
        ullJournal - dwSize > ulFree.QuadPart) {
        LogMessage("SendMultipleCopies : %u copies of %u bytes need %llu bytes more, but only %llu bytes are free; "
                   "no copies are written.",
                   static_cast<unsigned>(dwCopies), static_cast<unsigned>(dwSize),
                   static_cast<unsigned long long>(ullJournal - dwSize), static_cast<unsigned long long>(ulFree.QuadPart));
        return false;
    }
    return true;
}

void OemUniPlugin::StartPreviewViewer(PDEVOBJ pdevobj) {
    LogMessage("StartPreviewViewer : START");
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    WCHAR szFolder[JOURNAL_PATH_CHARS];
    if (!GetPackageFolderPath(szFolder, JOURNAL_PATH_CHARS)) szFolder[0] = 0;
    HINSTANCE hInstance = ShellExecuteW(nullptr, nullptr, PREVIEW_VIEWER, pOemPDEV ? pOemPDEV->szPrinterName : nullptr,
                                        szFolder, SW_SHOWNORMAL);
    INT_PTR nResult = reinterpret_cast<INT_PTR>(hInstance);
    if (nResult > SHELL_EXECUTE_STARTED_ABOVE)
        LogMessage("CommandCallback : VTX_ENDDOC / ShellExecute succeeded. (%d)", static_cast<int>(nResult));
    else
        LogMessage("CommandCallback : VTX_ENDDOC / ShellExecute failed. (ErrCode : %d), (%d)",
                   static_cast<int>(nResult), static_cast<int>(GetLastError()));
    LogMessage("StartPreviewViewer : END");
}
