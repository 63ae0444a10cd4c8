// System message texts of the simulated platform (see the message section of nk/winbase.h).
#include <cstring>

#include "nkplatform.h"

namespace {

struct Message {
    DWORD dwId;
    const char16_t* pszText;
};

// The US English texts of Windows for the codes the setup programs meet.
const Message kMessages[] = {
    {0, u"The operation completed successfully.\r\n"},
    {1, u"Incorrect function.\r\n"},
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {5, u"Access is denied.\r\n"},
    {6, u"The handle is invalid.\r\n"},
    {8, u"Not enough memory resources are available to process this command.\r\n"},
    {13, u"The data is invalid.\r\n"},
    {14, u"Not enough memory resources are available to complete this operation.\r\n"},
    {18, u"There are no more files.\r\n"},
    {32, u"The process cannot access the file because it is being used by another process.\r\n"},
    {33, u"The process cannot access the file because another process has locked a portion of the file.\r\n"},
    {50, u"The request is not supported.\r\n"},
    {80, u"The file exists.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {123, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, u"The specified module could not be found.\r\n"},
    {127, u"The specified procedure could not be found.\r\n"},
    {145, u"The directory is not empty.\r\n"},
    {183, u"Cannot create a file when that file already exists.\r\n"},
    {234, u"More data is available.\r\n"},
    {259, u"No more data is available.\r\n"},
    {267, u"The directory name is invalid.\r\n"},
    {1051, u"A stop control has been sent to a service that other running services are dependent on.\r\n"},
    {1052, u"The requested control is not valid for this service.\r\n"},
    {1053, u"The service did not respond to the start or control request in a timely fashion.\r\n"},
    {1056, u"An instance of the service is already running.\r\n"},
    {1060, u"The specified service does not exist as an installed service.\r\n"},
    {1062, u"The service has not been started.\r\n"},
    {1722, u"The RPC server is unavailable.\r\n"},
    {1726, u"The remote procedure call failed.\r\n"},
    {1797, u"The printer driver is unknown.\r\n"},
    {1798, u"The print processor is unknown.\r\n"},
    {1801, u"The printer name is invalid.\r\n"},
    {1805, u"The environment specified is invalid.\r\n"},
    {1902, u"The specified form name is invalid.\r\n"},
    {1906, u"The state of the printer is invalid.\r\n"},
    {3000, u"The specified print monitor is unknown.\r\n"},
    {3001, u"The specified printer driver is currently in use.\r\n"},
};

}  // namespace

// Only system messages are served. The source, the argument list and insert sequences play no
// part, and each text is copied as it stands, ending in CR LF. On success the result is the text's
// length in WCHARs, not counting the terminator.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer, DWORD nSize,
                     va_list*) {
    // A null lpBuffer fails in both modes, because in allocate mode it holds the address of the
    // caller's pointer.
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || !lpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Language 0 and US English are treated as the same. Any other language fails, even for an id
    // that is in the table.
    if (dwLanguageId != 0 && dwLanguageId != MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)) {
        SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return 0;
    }
    const char16_t* pszText = nullptr;
    // The scan does not stop at a match, so if one id had two entries, the later one would win.
    for (const Message& m : kMessages)
        if (m.dwId == dwMessageId) pszText = m.pszText;
    // An id not in the table fails with ERROR_MR_MID_NOT_FOUND, and nothing is written to the
    // buffer.
    if (!pszText) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const size_t cch = NkWcsLen(pszText);
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER, nSize is ignored. The block comes from LocalAlloc, so
    // the caller releases it with LocalFree.
    if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // lpBuffer is the address of the caller's pointer.
        auto* pBlock = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (cch + 1) * sizeof(WCHAR)));
        if (!pBlock) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        // Copies cch + 1 characters so that the terminator comes along.
        std::memcpy(pBlock, pszText, (cch + 1) * sizeof(WCHAR));
        *reinterpret_cast<LPWSTR*>(lpBuffer) = pBlock;
        return static_cast<DWORD>(cch);
    }
    // nSize counts WCHARs including the terminator. A text of 20 characters needs an nSize of at
    // least 21; with 20 the call fails and nothing is written.
    if (nSize < cch + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpBuffer, pszText, (cch + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(cch);
}
