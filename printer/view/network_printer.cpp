// The network printer: one thread accepts and receives every connection (poll), writing each
// job's bytes to its file as they come; render threads draw the ended jobs.
#include "view/network_printer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "render/job_files.h"

namespace nk::printer {

namespace {

constexpr int POLL_MS = 100;           // how often Run looks at the stop flag and the time limits
constexpr int MAX_NAME_TRIES = 10000;  // job numbers tried when files of that number appear

// Formats the zero-padded file stem: 7 gives "job-0007" and 12345 gives "job-12345". JobNumberOf
// reads either form back.
std::string JobName(int number)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "job-%04d", number);
    return buf;
}

// The number of a file named job-NNNN.ext, or 0.
int JobNumberOf(const std::string& name)
{
    // A name counts only if it starts with "job-", has at least one digit, and has a '.' right
    // after the digits. "job-0042.png" gives 42; "job-.prn", "job-12" and "job-12a.prn" give 0.
    // Digits stop being taken once the number reaches 100000000. A longer run then leaves a digit
    // where the '.' must be and gives 0, as "job-1234567890.prn" does. This also keeps the int
    // cast in range.
    if (name.rfind("job-", 0) != 0) return 0;
    size_t i = 4;
    long number = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && number < 100000000) number = number * 10 + (name[i++] - '0');
    if (i == 4 || i >= name.size() || name[i] != '.') return 0;
    return int(number);
}

// Measured on the steady clock, so changes to the wall-clock time neither shorten nor lengthen a
// job's limits.
long long MsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

// Closes a connection so that its client sees it refused: a reset, not an orderly end.
void Refuse(int socket)
{
    // Linger on with a zero timeout makes close drop any unsent data and send a reset instead of
    // the normal closing handshake.
    const linger reset{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(socket);
}

}  // namespace

NetworkPrinter::~NetworkPrinter()
{
    // Setting the stop flag first lets a render thread's drawing in progress stop at its next
    // budget check, so the joins below do not wait for a whole drawing. After a normal Run,
    // m_receiving and m_renderers are already empty.
    m_bStop = true;
    for (Receiving& job : m_receiving) {
        close(job.socket);
        close(job.file);
    }
    {
        // Closing the queue wakes any render thread waiting on it. Such a thread returns once the
        // queue is drained, so the joins end.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_bQueueClosed = true;
    }
    m_queueReady.notify_all();
    for (std::thread& t : m_renderers) t.join();
    if (m_listen >= 0) close(m_listen);
}

bool NetworkPrinter::Start(const NetworkPrinterOptions& options, std::string* pError)
{
    m_options = options;
    std::error_code ec;
    // The folder must exist before any socket is opened. The error_code overloads report a failure
    // instead of throwing.
    if (options.outDir.empty() || !std::filesystem::is_directory(options.outDir, ec)) {
        *pError = "the output folder '" + options.outDir + "' does not exist";
        return false;
    }
    // Numbering goes on after the jobs already in the folder.
    for (std::filesystem::directory_iterator it(options.outDir, ec), end; !ec && it != end; it.increment(ec))
        m_nextNumber = std::max(m_nextNumber, JobNumberOf(it->path().filename().string()) + 1);
    // After the loop, a folder holding job-0003.prn and notes.txt leaves m_nextNumber at 4; the
    // unparsed name only contributes 0 + 1. Any error while opening or stepping the iterator ends
    // the loop and fails Start.
    if (ec) {
        *pError = "cannot read the output folder '" + options.outDir + "': " + ec.message();
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(options.port));
    // An out-of-range port is rejected here, before any socket exists. inet_pton returns 1 only
    // for a valid dotted IPv4 address, so host names are refused.
    if (options.port < 0 || options.port > 65535 || inet_pton(AF_INET, options.bindAddress.c_str(), &address.sin_addr) != 1) {
        *pError = "cannot listen on " + options.bindAddress + " port " + std::to_string(options.port);
        return false;
    }
    // Non-blocking, so accept4 in AcceptAll returns at once with EAGAIN when no connection waits.
    // SO_REUSEADDR lets a restarted printer bind the port while old connections still linger in
    // the system.
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    if (m_listen < 0 || setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listen, SOMAXCONN) != 0) {
        *pError = "cannot listen on " + options.bindAddress + " port " + std::to_string(options.port) + ": " +
                  std::strerror(errno);
        // Whichever step failed, errno was read into the message before this close. m_listen is
        // left at -1 so Run and the destructor do not touch a closed descriptor.
        if (m_listen >= 0) close(m_listen);
        m_listen = -1;
        return false;
    }
    socklen_t length = sizeof address;
    // With port 0 the system picks a free port at bind. Reading the address back makes Port()
    // report the port actually used.
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    return true;
}

void NetworkPrinter::Run()
{
    // Render threads start here, and at least one starts even when renderThreads is 0 or negative.
    for (int i = 0; i < std::max(m_options.renderThreads, 1); ++i) m_renderers.emplace_back(&NetworkPrinter::RenderJobs, this);
    std::vector<pollfd> fds;
    for (;;) {
        // Accepting ends for good once Stop is called or maxJobs connections have been accepted;
        // maxJobs of 0 or less means no limit. The listener is never reopened.
        const bool bAccepting = !m_bStop && m_listen >= 0 && (m_options.maxJobs <= 0 || m_jobsAccepted < m_options.maxJobs);
        if (!bAccepting && m_listen >= 0) {
            close(m_listen);  // clients from now on are refused by the system
            m_listen = -1;
        }
        // On Stop, each job still receiving goes through EndJob. Bytes already written are queued
        // for drawing with the stopping reason, not thrown away.
        if (m_bStop) {
            for (Receiving& job : m_receiving) EndJob(job, "printer stopping; job ended");
            m_receiving.clear();
        }
        // The loop ends only when nothing new is taken and nothing is in flight. With maxJobs 3,
        // it keeps going after the third accept until those three jobs have ended.
        if (!bAccepting && m_receiving.empty()) break;

        fds.clear();
        // Receiving sockets go first, in m_receiving's order, and the listener goes last. So
        // fds[i] belongs to m_receiving[i], and fds.back() is the listener whenever bAccepting
        // holds.
        for (const Receiving& job : m_receiving) fds.push_back({job.socket, POLLIN, 0});
        if (bAccepting) fds.push_back({m_listen, POLLIN, 0});
        // The 100 ms timeout bounds how late Stop and the time limits are noticed. EINTR, such as
        // from the stop signal, just goes round the loop; any other poll failure ends it.
        if (poll(fds.data(), fds.size(), POLL_MS) < 0 && errno != EINTR) break;

        // Receive first, then look at the limits: a job's silence is measured from its last byte.
        for (size_t i = 0; i < m_receiving.size(); ++i)
            if (fds[i].revents) ReceiveFrom(m_receiving[i]);
        for (Receiving& job : m_receiving) {
            // Jobs that ReceiveFrom ended in this pass have socket -1 and are skipped. The
            // total-time limit is tested before the idle limit, so a job over both gets the
            // "longer than" reason.
            if (job.socket < 0) continue;
            if (MsSince(job.start) >= m_options.maxJobMs)
                EndJob(job, "job longer than " + std::to_string(m_options.maxJobMs) + " ms; ended");
            else if (MsSince(job.lastData) >= m_options.idleTimeoutMs)
                EndJob(job, "client silent for " + std::to_string(m_options.idleTimeoutMs) + " ms; job ended");
        }
        // Ended jobs are removed only after both loops, so the indices of the receive loop stay
        // matched to fds.
        std::erase_if(m_receiving, [](const Receiving& job) { return job.socket < 0; });
        // New jobs join m_receiving after the erase, so they are first polled in the next pass.
        if (bAccepting && (fds.back().revents & POLLIN)) AcceptAll();
    }
    {
        // Reached only after the last job was handed to the queue or failed. The render threads
        // drain the queue before returning, so the joins wait for every drawing. Clearing
        // m_renderers leaves the destructor nothing to join.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_bQueueClosed = true;
    }
    m_queueReady.notify_all();
    for (std::thread& t : m_renderers) t.join();
    m_renderers.clear();
}

// Accepts every connection waiting; those beyond the limit are refused at once.
void NetworkPrinter::AcceptAll()
{
    // Every accepted job counts toward maxJobs, so the loop stops at the limit even when more
    // connections wait. Those stay in the backlog.
    while (m_options.maxJobs <= 0 || m_jobsAccepted < m_options.maxJobs) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int socket = accept4(m_listen, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // accept4 sets close-on-exec and non-blocking on the new socket in the same call.
        if (socket < 0) return;  // none left (EAGAIN), or one that went away before it was taken
        char host[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
        const std::string from = std::string(host) + ":" + std::to_string(ntohs(peer.sin_port));
        // A client refused for being over maxConnections counts in m_refused only. It is not
        // accepted and not done, so it does not use up maxJobs.
        if (int(m_receiving.size()) >= m_options.maxConnections) {
            ++m_refused;
            Refuse(socket);
            Log("nrpk70-view: connection from " + from + " refused: " + std::to_string(m_receiving.size()) +
                " jobs are being received, the most at once");
            continue;
        }
        Receiving job;
        job.socket = socket;
        job.peer = from;
        job.start = job.lastData = Clock::now();
        // A job whose file cannot be created counts as done and failed but not as accepted. Such
        // failures do not use up maxJobs.
        if (!OpenJob(job)) {
            Refuse(socket);
            Log("nrpk70-view: job from " + from + " failed, not received: " + job.error);
            ++m_jobsFailed;
            ++m_jobsDone;
            continue;
        }
        ++m_jobsAccepted;
        m_receiving.push_back(std::move(job));
    }
}

// Creates the job's .prn file under the next free number (never over an existing file).
bool NetworkPrinter::OpenJob(Receiving& job)
{
    // m_nextNumber moves on at every try, so a number is never tried twice. O_EXCL makes open fail
    // with EEXIST rather than take over a file created since Start. If job-0005.prn appeared
    // meanwhile, the job becomes job-0006. Any other error ends the search at once.
    for (int tries = 0; tries < MAX_NAME_TRIES; ++tries) {
        const int number = m_nextNumber++;
        const std::string base = (std::filesystem::path(m_options.outDir) / JobName(number)).string();
        const int file = open((base + ".prn").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file >= 0) {
            job.file = file;
            job.number = number;
            job.base = base;
            return true;
        }
        if (errno != EEXIST) {
            job.error = "cannot write " + base + ".prn: " + std::strerror(errno);
            return false;
        }
    }
    job.error = "no free job number in " + m_options.outDir;
    return false;
}

// Reads what the client has sent and appends it to the job's file.
void NetworkPrinter::ReceiveFrom(Receiving& job)
{
    uint8_t buffer[16384];
    // room is never 0 here, because reaching maxJobBytes ends the job. With a limit of 20000 and
    // 16384 bytes received, at most 3616 are read, so a job never goes over its limit.
    const size_t room = m_options.maxJobBytes - job.bytes;
    const ssize_t got = recv(job.socket, buffer, std::min(sizeof buffer, room), 0);
    // Nothing to read after all (a spurious wake-up or a signal); the job stays open and is polled
    // again.
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got < 0) return EndJob(job, std::string("connection failed: ") + std::strerror(errno));
    if (got == 0) return EndJob(job, "client closed");
    job.lastData = Clock::now();
    // write may take fewer bytes than asked, so it is called until the chunk is all written. A
    // zero count is reported as ENOSPC, and the first error ends the loop.
    for (ssize_t written = 0; written < got && job.error.empty();) {
        const ssize_t n = write(job.file, buffer + written, size_t(got - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) job.error = "cannot write " + job.base + ".prn: " + std::strerror(n < 0 ? errno : ENOSPC);
        else written += n;
    }
    // The count includes a chunk that failed to be written. Such a job is ended at once by a
    // reset.
    job.bytes += size_t(got);
    if (!job.error.empty()) return EndJob(job, "its bytes could not be written");
    // At exactly the limit the job ends without another read; whatever the client still sends is
    // never read.
    if (job.bytes >= m_options.maxJobBytes)
        EndJob(job, "job reached the limit of " + std::to_string(m_options.maxJobBytes) + " bytes; the rest is not read");
}

// Ends the reception: a job whose bytes are all in its file goes to be drawn, else it failed.
void NetworkPrinter::EndJob(Receiving& job, const std::string& reason)
{
    // Ending a job twice does nothing. The Stop pass and the limit checks in Run may meet a job
    // that ReceiveFrom already ended.
    if (job.socket < 0) return;
    if (job.error.empty()) {
        close(job.socket);
    } else {
        Refuse(job.socket);  // the client learns that its job did not arrive
    }
    job.socket = -1;
    // A write error reported only by close also marks the job failed. A file that may be
    // incomplete is then never drawn.
    if (close(job.file) != 0 && job.error.empty()) job.error = "cannot write " + job.base + ".prn: " + std::strerror(errno);
    job.file = -1;
    // A failed job is logged with its error, and the reason passed in is not used. It is counted
    // as done and failed here and never queued.
    if (!job.error.empty()) {
        Log("nrpk70-view: job " + std::to_string(job.number) + " from " + job.peer + " failed, not received: " + job.error);
        ++m_jobsFailed;
        ++m_jobsDone;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Only the job's number, peer, file stem, size and reason are queued. The render thread
        // reads the bytes back from the .prn file.
        m_queue.push_back({job.number, job.peer, job.base, job.bytes, reason});
    }
    m_queueReady.notify_one();
}

// A render thread: draws received jobs until the queue is closed and empty.
void NetworkPrinter::RenderJobs()
{
    for (;;) {
        Received job;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            // The thread sleeps until there is a job or the queue is closed. It returns only when
            // the queue is both closed and empty, so every queued job is drawn even after
            // receiving has stopped.
            m_queueReady.wait(lock, [this] { return m_bQueueClosed || !m_queue.empty(); });
            if (m_queue.empty()) return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Exactly the byte count recorded while receiving is read back. A shorter file leaves the
        // stream failed, and the job is reported as failed.
        std::vector<uint8_t> bytes(job.bytes);
        std::ifstream in(job.base + ".prn", std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
        std::string error, unfinished;
        bool bOk = bool(in);
        if (!bOk) error = "cannot read back " + job.base + ".prn";
        if (bOk)
            bOk = WriteJobFiles(bytes, m_options.paper, job.base + ".png", job.base + ".txt", &error, &unfinished, &m_bStop);
        const std::string head = "nrpk70-view: job " + std::to_string(job.number) + " from " + job.peer + ": " +
                                 std::to_string(job.bytes) + " bytes (" + job.reason + ") received in " + job.base + ".prn";
        if (bOk) {
            Log(head + ", drawn in " + job.base + ".png" + (unfinished.empty() ? "" : "; not drawn whole: " + unfinished));
        } else {
            Log(head + "; drawing failed: " + error);
            ++m_jobsFailed;
        }
        // Counted as done in both cases, after the log line. Once JobsDone reaches a count, that
        // many job lines have been printed.
        ++m_jobsDone;
    }
}

void NetworkPrinter::Log(const std::string& line)
{
    // Run's thread and the render threads log at the same time. The mutex keeps their lines whole,
    // and the flush writes each line at once even when standard output is a pipe or a file.
    std::lock_guard<std::mutex> lock(m_logMutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace nk::printer
