// interrupt.h - a temporary folder that does not outlive a command stopped by a signal.
//
// A command that works in a temporary folder (nrpk70-print's temporary machine) removes it through
// its scopes on every normal way out; SIGINT, SIGTERM and SIGHUP would end the process without
// them. While a CRemoveOnInterrupt lives, those signals are taken by a thread of its own, which
// removes the folder it was given (if any) and ends the process with the shell's code for the
// signal (128 + number). Make the guard first, before any other thread starts (threads inherit
// the blocked signals), and let it end after the folder's owner.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace nk::host {

class CRemoveOnInterrupt {
public:
    CRemoveOnInterrupt();
    ~CRemoveOnInterrupt();
    // Makes the folder a stop removes: makeFolder runs while stops wait, so that none can come
    // between the folder's making and its being known here.
    void MakeFolder(const std::function<std::filesystem::path()>& makeFolder);
    CRemoveOnInterrupt(const CRemoveOnInterrupt&) = delete;
    CRemoveOnInterrupt& operator=(const CRemoveOnInterrupt&) = delete;

private:
    void Watch();

    // Set before the destructor wakes the watcher with a SIGTERM of its own: that one is no stop.
    std::atomic<bool> m_bReleasing{false};
    std::mutex m_mutex;
    std::filesystem::path m_folder;
    std::thread m_watcher;
};

}  // namespace nk::host
