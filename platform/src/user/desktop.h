// desktop.h - the top-level windows that the running programs of one simulated machine share
// (internal to platform/src/user).
//
// On Windows every program sees every top-level window: a second copy of a setup program finds
// the first one's dialog with FindWindowW and brings it forward. Here each program is a process
// of its own on the machine of NRPK70_MACHINE, so the top-level windows are published in a table
// that all of them map: the file "desktop.shared" in the machine folder (beside machine.json,
// outside the drives, so never part of a machine comparison). Without a current machine the
// table is the process's own block of memory, so windows behave the same, just unseen by others.
//
// Layout of the table (native byte order; the file never leaves the machine it was made on):
//   DesktopHeader  magic "NKDESK01", the next window id, the foreground window's id, the
//                  activation sequence
//   WindowRecord[kMaxWindows]  id (0 = free), owner process slot, owner window id, flags
//                  (visible, minimised), activation sequence, class name, title
//
// Processes: a process that publishes a window takes one of kMaxProcesses slots by holding an
// exclusive open-file-description lock on that slot's byte of the file (beyond its end); the
// system drops the lock when the process ends, crashed or not, so the records of a slot whose
// byte nobody holds are stale and are never answered (and are cleared when the slot is taken
// again). Every change and look-up runs under the exclusive lock of the gate byte.
//
// Failure: when the file cannot be opened or mapped, or the table is full, the window is not
// published (answer 0) and stays a window of its process alone.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "nkplatform.h"

namespace nk::plat {

constexpr DWORD kWindowVisible = 0x1;
constexpr DWORD kWindowMinimised = 0x2;

struct SharedWindow {
    DWORD dwId = 0;
    DWORD dwOwnerId = 0;  // the window that owns this pop-up, 0 for none
    DWORD dwFlags = 0;    // kWindowVisible, kWindowMinimised
    bool bThisProcess = false;
    std::u16string className;
    std::u16string title;
};

class Desktop {
public:
    // The table of the machine folder (shared with every process that opens it) or, for an
    // empty path, the process's own. Answers the one object of this process for that table.
    static std::shared_ptr<Desktop> Open(const std::filesystem::path& machineDir);
    // The table of the current machine (the process's own without one).
    static std::shared_ptr<Desktop> OfCurrentMachine();

    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Publishes a window of this process; answers its id, 0 when it cannot be published.
    DWORD AddWindow(const std::u16string& className, const std::u16string& title, DWORD dwOwnerId, DWORD dwFlags);
    void RemoveWindow(DWORD dwId);
    // The live window of that id (a window of a process that ended is not).
    std::optional<SharedWindow> Window(DWORD dwId);
    void SetTitle(DWORD dwId, const std::u16string& title);
    // Sets the flags of mask to dwValue; answers the flags before, nullopt for no such window.
    std::optional<DWORD> ChangeFlags(DWORD dwId, DWORD dwMask, DWORD dwValue);
    // The first live window whose class and title match (each compared without case; an empty
    // one matches every window), 0 for none.
    DWORD FindWindow(const std::u16string* pClassName, const std::u16string* pTitle);
    // The live pop-up owned by the window that was activated or made last, else the window itself.
    DWORD LastActivePopup(DWORD dwId);
    bool SetForeground(DWORD dwId);
    DWORD Foreground();

private:
    struct Block;
    class CGate;
    Desktop() = default;
    bool IsLive(const Block& block, DWORD dwSlot) const;
    bool TakeSlot(Block& block);
    int FindRecord(Block& block, DWORD dwId);

    std::filesystem::path m_path;  // empty: the process's own table
    int m_fd = -1;
    Block* m_pBlock = nullptr;
    DWORD m_dwSlot = 0xFFFFFFFF;  // the slot this process holds, none yet
};

}  // namespace nk::plat
