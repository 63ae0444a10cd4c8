// network_printer.h - a raw TCP printer, the protocol of the standard TCP/IP port (port 9100):
// every connection is one job; what it sends until it closes is written to a numbered copy of
// the bytes, then rendered to a picture and a listing beside it in the output folder.
//
//   NetworkPrinter printer;
//   if (!printer.Start(options, &error)) ...      // binds, listens (port 0: any free port)
//   printer.Run();                                // until Stop() or options.maxJobs jobs
//
// Files: DIR/job-0001.prn, job-0001.png, job-0001.txt, numbered in the order the connections
// were accepted, continuing after the highest number already in the folder (a file is never
// overwritten); the names never come from what a client sends.
// Receiving: one thread (Run) accepts and receives every connection at once (poll), writing
// the bytes to the job's .prn file as they come, so a slow, trickling or silent client never
// holds up the others. A job ends when its client closes, when it has sent `maxJobBytes` (the
// rest is not read), when it has sent nothing for `idleTimeoutMs` (silence since its last
// byte), or after `maxJobMs` in all. Up to `maxConnections` jobs are received at once; a client
// beyond that is accepted only to be refused at once: the connection is reset before it can
// send, and the refusal is logged. No connection is accepted and then dropped.
// Rendering: `renderThreads` workers draw the ended jobs in turn, each within the job budget
// of `paper.budget`, so that no job's drawing holds up receiving; Stop() ends the drawing in
// hand at its next budget check (the job is drawn as far as it got).
// Logging: one line per job on standard output: where it came from, its size, why it ended,
// and whether it was received (its bytes written) and drawn; a job whose .prn file cannot be
// written is logged as failed, never as received.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
    int maxConnections = 128;
    int renderThreads = 2;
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
    // Accepts, receives and renders jobs until Stop() or maxJobs jobs have been accepted; then
    // ends the jobs still being received (on Stop) or waits for them, and for their drawing.
    void Run();
    // Ends Run from another thread (or a signal handler: it only sets a flag).
    void Stop() { m_bStop = true; }
    // Jobs that have ended so far (received and drawn, or failed).
    int JobsDone() const { return m_jobsDone; }
    // Of those, the jobs that failed (their bytes or files could not be written).
    int JobsFailed() const { return m_jobsFailed; }
    // Connections refused because maxConnections jobs were being received.
    int Refused() const { return m_refused; }

private:
    using Clock = std::chrono::steady_clock;
    // A job being received: its socket and the .prn file its bytes go to.
    struct Receiving {
        int socket = -1;
        int file = -1;
        int number = 0;
        std::string peer;
        std::string base;  // DIR/job-NNNN
        size_t bytes = 0;
        Clock::time_point start;
        Clock::time_point lastData;
        std::string error;  // why its bytes could not be written; empty while they can
    };
    // A job received whole (or as far as it came) and waiting to be drawn.
    struct Received {
        int number;
        std::string peer;
        std::string base;  // DIR/job-NNNN
        size_t bytes;
        std::string reason;
    };

    void AcceptAll();
    bool OpenJob(Receiving& job);
    void ReceiveFrom(Receiving& job);
    void EndJob(Receiving& job, const std::string& reason);
    void RenderJobs();
    void Log(const std::string& line);

    NetworkPrinterOptions m_options;
    int m_listen = -1;
    int m_port = 0;
    int m_nextNumber = 1;
    int m_jobsAccepted = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_jobsDone{0};
    std::atomic<int> m_jobsFailed{0};
    std::atomic<int> m_refused{0};
    std::vector<Receiving> m_receiving;

    std::mutex m_queueMutex;
    std::condition_variable m_queueReady;
    std::deque<Received> m_queue;
    bool m_bQueueClosed = false;
    std::vector<std::thread> m_renderers;
    std::mutex m_logMutex;
};

}  // namespace nk::printer
