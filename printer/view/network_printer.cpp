// The network printer: one listening socket polled by Run, one thread per connection.
#include "view/network_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "render/job_files.h"

namespace nk::printer {

namespace {

constexpr int ACCEPT_POLL_MS = 100;  // how often Run looks at the stop flag

std::string JobName(int number)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "job-%04d", number);
    return buf;
}

}  // namespace

NetworkPrinter::~NetworkPrinter()
{
    m_bStop = true;
    ReapFinished(true);
    if (m_listen >= 0) close(m_listen);
}

bool NetworkPrinter::Start(const NetworkPrinterOptions& options, std::string* pError)
{
    m_options = options;
    std::error_code ec;
    if (options.outDir.empty() || !std::filesystem::is_directory(options.outDir, ec)) {
        *pError = "the output folder '" + options.outDir + "' does not exist";
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(options.port));
    if (options.port < 0 || options.port > 65535 || inet_pton(AF_INET, options.bindAddress.c_str(), &address.sin_addr) != 1) {
        *pError = "cannot listen on " + options.bindAddress + " port " + std::to_string(options.port);
        return false;
    }
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (m_listen < 0 || setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listen, 16) != 0) {
        *pError = "cannot listen on " + options.bindAddress + " port " + std::to_string(options.port) + ": " +
                  std::strerror(errno);
        if (m_listen >= 0) close(m_listen);
        m_listen = -1;
        return false;
    }
    socklen_t length = sizeof address;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    return true;
}

void NetworkPrinter::Run()
{
    while (!m_bStop && m_listen >= 0) {
        if (m_options.maxJobs > 0 && m_jobsAccepted >= m_options.maxJobs) break;
        ReapFinished(false);
        if (int(m_connections.size()) >= m_options.maxConnections) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ACCEPT_POLL_MS));
            continue;
        }
        pollfd pfd{m_listen, POLLIN, 0};
        if (poll(&pfd, 1, ACCEPT_POLL_MS) <= 0) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int socket = accept4(m_listen, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (socket < 0) continue;
        char host[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
        const int number = ++m_jobsAccepted;
        auto connection = std::make_unique<Connection>();
        Connection* pConnection = connection.get();
        connection->thread = std::thread(&NetworkPrinter::Serve, this, socket, number,
                                         std::string(host) + ":" + std::to_string(ntohs(peer.sin_port)), pConnection);
        m_connections.push_back(std::move(connection));
    }
    ReapFinished(true);
}

void NetworkPrinter::ReapFinished(bool bAll)
{
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (bAll || (*it)->bDone) {
            (*it)->thread.join();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

// Receives one job until its client closes or a limit ends it, then renders it.
void NetworkPrinter::Serve(int socket, int number, std::string peer, Connection* pConnection)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::vector<uint8_t> bytes;
    std::string reason = "client closed";
    uint8_t buffer[16384];
    for (;;) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (elapsed >= m_options.maxJobMs) {
            reason = "job longer than " + std::to_string(m_options.maxJobMs) + " ms; ended";
            break;
        }
        if (m_bStop) {
            reason = "printer stopping; job ended";
            break;
        }
        pollfd pfd{socket, POLLIN, 0};
        const int wait = int(std::min<long long>(m_options.idleTimeoutMs, m_options.maxJobMs - elapsed));
        const int ready = poll(&pfd, 1, wait);
        if (ready == 0) {
            reason = "client silent for " + std::to_string(m_options.idleTimeoutMs) + " ms; job ended";
            break;
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            reason = "connection failed";
            break;
        }
        const size_t room = m_options.maxJobBytes - bytes.size();
        const ssize_t got = recv(socket, buffer, std::min(sizeof buffer, room), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) reason = "connection failed";
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (bytes.size() >= m_options.maxJobBytes) {
            reason = "job reached the limit of " + std::to_string(m_options.maxJobBytes) + " bytes; the rest is not read";
            break;
        }
    }
    close(socket);

    const std::filesystem::path base = std::filesystem::path(m_options.outDir) / JobName(number);
    std::string error;
    std::ofstream(base.string() + ".prn", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string unfinished;
    const bool bOk = WriteJobFiles(bytes, m_options.paper, base.string() + ".png", base.string() + ".txt", &error,
                                   &unfinished, &m_bStop);
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        std::printf("nrpk70-view: job %d from %s: %zu bytes (%s) -> %s.png%s%s%s%s\n", number, peer.c_str(), bytes.size(),
                    reason.c_str(), base.string().c_str(), bOk ? "" : "; ", bOk ? "" : error.c_str(),
                    unfinished.empty() ? "" : "; not drawn whole: ", unfinished.c_str());
        std::fflush(stdout);
    }
    ++m_jobsDone;
    pConnection->bDone = true;
}

}  // namespace nk::printer
