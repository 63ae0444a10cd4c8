// The shared instance counter and the first copy's window.
#include "common/singlecopy.h"

CInstanceCounter::CInstanceCounter(const WCHAR* pszSectionName) : m_pszSectionName(pszSectionName) {}

CInstanceCounter::~CInstanceCounter() {
    if (m_plCount) UnmapViewOfFile(const_cast<LONG*>(m_plCount));
    if (m_hSection) CloseHandle(m_hSection);
}

LONG CInstanceCounter::Increment() {
    if (!m_hSection) {
        // A named section that already exists is opened instead of made, so every copy maps the
        // same LONG; a new section starts at zero, which gives the first copy 1.
        m_hSection = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG),
                                        m_pszSectionName);
        if (m_hSection)
            m_plCount =
                static_cast<LONG volatile*>(MapViewOfFile(m_hSection, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG)));
    }
    // Interlocked, so two copies starting together get different counts.
    return m_plCount ? InterlockedIncrement(m_plCount) : 1;
}

bool ActivateProgramWindow(const WCHAR* pszTitle) {
    HWND hWnd = FindWindowW(nullptr, pszTitle);
    if (!hWnd) return false;
    if (IsIconic(hWnd)) ShowWindow(hWnd, SW_RESTORE);
    // GetLastActivePopup answers the window itself when it has no pop-up.
    SetForegroundWindow(GetLastActivePopup(hWnd));
    return true;
}
