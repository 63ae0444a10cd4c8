// platform_user_peer: another program on the same simulated machine, for the tests of the
// windows and sections that the machine's programs share.
//
//   platform_user_peer MACHINE_DIR count NAME          increments the LONG in section NAME;
//                                                      exit code: the value it reached
//   platform_user_peer MACHINE_DIR count-and-die NAME  the same, then ends by SIGKILL without
//                                                      closing anything
//   platform_user_peer MACHINE_DIR window-and-die TITLE   makes a top-level window, then SIGKILL
//   platform_user_peer MACHINE_DIR find TITLE          exit code 0 when a window of that title is
//                                                      found, 1 when not
//   platform_user_peer MACHINE_DIR activate TITLE POPUP   finds TITLE, restores it when minimised,
//                                                      brings its last active pop-up forward;
//                                                      exit 0, 1 not found, 3 a title read wrong
// Exit code 100 for a bad command line or a failed call.
#include <csignal>
#include <string>

#include "nk/sim.h"

namespace {

LONG Increment(const std::u16string& name) {
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), name.c_str());
    auto* pl = h ? static_cast<LONG volatile*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
    if (!pl) return -1;
    return InterlockedIncrement(pl);
}

std::u16string TitleOf(HWND h) {
    WCHAR sz[128] = {};
    GetWindowTextW(h, sz, 128);
    return sz;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 100;
    nk::sim::Machine machine(argv[1]);
    nk::sim::SetCurrentMachine(&machine);
    const std::string command = argv[2];
    const std::u16string name = NkFromUtf8(argv[3]);
    int nResult = 100;
    if (command == "count" || command == "count-and-die") {
        const LONG lCount = Increment(name);
        if (command == "count-and-die") raise(SIGKILL);
        nResult = lCount < 0 ? 100 : static_cast<int>(lCount);
    } else if (command == "window-and-die") {
        if (!CreateWindowExW(0, u"STATIC", name.c_str(), WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                             nullptr))
            return 100;
        raise(SIGKILL);
    } else if (command == "find") {
        nResult = FindWindowW(nullptr, name.c_str()) ? 0 : 1;
    } else if (command == "activate" && argc == 5) {
        HWND h = FindWindowW(nullptr, name.c_str());
        if (!h) {
            nResult = 1;
        } else {
            if (IsIconic(h)) ShowWindow(h, SW_RESTORE);
            HWND hPopup = GetLastActivePopup(h);
            const bool bTitles = TitleOf(h) == name && TitleOf(hPopup) == NkFromUtf8(argv[4]);
            nResult = !SetForegroundWindow(hPopup) ? 100 : bTitles ? 0 : 3;
        }
    }
    nk::sim::SetCurrentMachine(nullptr);
    return nResult;
}
