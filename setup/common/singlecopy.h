// singlecopy.h - one running copy of a setup program at a time.
//
// Every start of a program increments a 32-bit counter in a shared data section that all its
// running copies hold (named "<program>.Instances"); it is never decremented, and the section
// lives as long as one copy holds it. A count above 1 means another copy runs: the new copy
// brings that copy's window forward (ActivateProgramWindow) and ends.
//
//   CInstanceCounter instances(WSZ("NRPK70_Installer.Instances"));
//   if (instances.Increment() > 1) { ActivateProgramWindow(WSZ("Port Type")) || ...; return FALSE; }
//
// When the section cannot be made, the copy counts as the only one (1).
#pragma once

#include "nkplatform.h"

class CInstanceCounter {
public:
    explicit CInstanceCounter(const WCHAR* pszSectionName);
    ~CInstanceCounter();
    CInstanceCounter(const CInstanceCounter&) = delete;
    CInstanceCounter& operator=(const CInstanceCounter&) = delete;

    // The count after this start.
    LONG Increment();

private:
    const WCHAR* m_pszSectionName;
    HANDLE m_hSection = nullptr;
    LONG volatile* m_plCount = nullptr;
};

// Finds the top window with this title; restores it when minimised and brings its last active
// pop-up to the foreground. False when no such window exists.
bool ActivateProgramWindow(const WCHAR* pszTitle);
