// network_printer.h - a raw TCP printer, the protocol of the standard TCP/IP port (port 9100):
// every connection is one job; what it sends until it closes is rendered to a numbered picture,
// listing and copy of the bytes in the output folder.
//
//   NetworkPrinter printer;
//   if (!printer.Start(options, &error)) ...      // binds, listens (port 0: any free port)
//   printer.Run();                                // until Stop() or options.maxJobs jobs
//
// Files: DIR/job-0001.prn, job-0001.png, job-0001.txt, numbered in the order the connections
// were accepted; the names never come from what a client sends.
// Limits: a job ends when its client closes, when it has sent `maxJobBytes` (the rest is not
// read; the job is rendered as far as it came), when it has been silent `idleTimeoutMs`, or
// after `maxJobMs` in all. Up to `maxConnections` jobs are received at once, each on its own
// thread, so a slow or silent client never holds up the others; further clients wait in the
// listen queue. Each ended job is logged on standard output with the reason it ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "render/paper.h"

namespace nk::printer {

struct NetworkPrinterOptions {
    std::string bindAddress = "127.0.0.1";  // the local host only, unless asked otherwise
    int port = 9100;
    std::string outDir;
    size_t maxJobBytes = 16u << 20;   // 16 MiB
    int idleTimeoutMs = 10000;
    int maxJobMs = 120000;
    int maxConnections = 4;
    int maxJobs = 0;                  // 0: serve until stopped
    PaperOptions paper;
};

class NetworkPrinter {
public:
    NetworkPrinter() = default;
    ~NetworkPrinter();
    NetworkPrinter(const NetworkPrinter&) = delete;
    NetworkPrinter& operator=(const NetworkPrinter&) = delete;

    // Binds and listens; false with the reason (bad address, port in use, folder missing).
    bool Start(const NetworkPrinterOptions& options, std::string* pError);
    // The port listened on (the one chosen by the system for port 0).
    int Port() const { return m_port; }
    // Accepts and serves jobs until Stop() or maxJobs jobs have ended; then waits for the jobs
    // still being received.
    void Run();
    // Ends Run from another thread (or a signal handler: it only sets a flag).
    void Stop() { m_bStop = true; }
    // Jobs that have ended so far.
    int JobsDone() const { return m_jobsDone; }

private:
    struct Connection {
        std::thread thread;
        std::atomic<bool> bDone{false};
    };
    void Serve(int socket, int number, std::string peer, Connection* pConnection);
    void ReapFinished(bool bAll);

    NetworkPrinterOptions m_options;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_jobsDone{0};
    int m_jobsAccepted = 0;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::mutex m_logMutex;
};

}  // namespace nk::printer
