/*
 * Blocks SIGINT, SIGTERM and SIGHUP in the constructing thread and hands them to a watcher thread
 * that waits for one with sigwait. On a real stop it removes the folder under the mutex and ends
 * the process with 128 plus the signal number. The destructor wakes the watcher with its own
 * SIGTERM, flagged as no stop.
 */
#include "host/interrupt.h"

#include <csignal>
#include <system_error>

#include <pthread.h>
#include <unistd.h>

namespace nk::host {
namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

CRemoveOnInterrupt::CRemoveOnInterrupt() {
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_watcher = std::thread(&CRemoveOnInterrupt::Watch, this);
}

CRemoveOnInterrupt::~CRemoveOnInterrupt() {
    m_bReleasing = true;
    pthread_kill(m_watcher.native_handle(), SIGTERM);
    m_watcher.join();
    // A signal still pending takes its default course now; the folder's owner has removed it.
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void CRemoveOnInterrupt::MakeFolder(const std::function<std::filesystem::path()>& makeFolder) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folder = makeFolder();
}

void CRemoveOnInterrupt::Watch() {
    const sigset_t set = StopSignals();
    int nSignal = 0;
    // sigwait consumes the signal, so the destructor's SIGTERM ends the watcher here without
    // removing anything. The mutex then makes a MakeFolder call in progress finish before the
    // removal starts.
    if (sigwait(&set, &nSignal) != 0 || m_bReleasing) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::error_code ec;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
    _exit(128 + nSignal);
}

}  // namespace nk::host
