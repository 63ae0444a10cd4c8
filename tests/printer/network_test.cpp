// The network printer on the loopback address: jobs sent at once are all rendered (two, and 200
// clients at once), a half-sent job, a silent client or a trickling one do not hold up another,
// an oversized job is ended at its limit, a client beyond the connection limit is refused
// visibly, numbering goes on after the jobs in the folder, a job whose file cannot be written
// is a failure, and jobs that take long to draw hold up neither receiving nor the shutdown.
// Every wait is bounded; the printer is stopped at the end of each test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "printer_test_support.h"
#include "view/network_printer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class NetworkPrinterTest : public ::testing::Test {
protected:
    NetworkPrinterTest()
    {
        dir = fs::temp_directory_path() / ("nrpk70-net-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        options.port = 0;
        options.outDir = dir.string();
        options.idleTimeoutMs = 2000;
    }
    ~NetworkPrinterTest() override
    {
        printer.Stop();
        if (runner.joinable()) runner.join();
        fs::remove_all(dir);
    }

    void StartPrinter()
    {
        std::string error;
        ASSERT_TRUE(printer.Start(options, &error)) << error;
        runner = std::thread([this] { printer.Run(); });
    }

    // A connected client socket, or -1.
    int Connect()
    {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(printer.Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(s);
            return -1;
        }
        return s;
    }
    static void Send(int s, const std::vector<uint8_t>& bytes, size_t from, size_t to)
    {
        while (from < to) {
            const ssize_t n = send(s, bytes.data() + from, to - from, MSG_NOSIGNAL);
            if (n <= 0) return;
            from += size_t(n);
        }
    }

    // A whole job: connects, sends it and closes; false when it cannot connect.
    bool SendJob(const std::vector<uint8_t>& bytes)
    {
        const int s = Connect();
        if (s < 0) return false;
        Send(s, bytes, 0, bytes.size());
        close(s);
        return true;
    }

    // Waits (at most `ms`) until `jobs` jobs have ended.
    bool WaitForJobs(int jobs, int ms)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (printer.JobsDone() < jobs && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return printer.JobsDone() >= jobs;
    }

    std::string Read(const std::string& name)
    {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir;
    nk::printer::NetworkPrinterOptions options;
    nk::printer::NetworkPrinter printer;
    std::thread runner;
};

TEST_F(NetworkPrinterTest, TwoJobsSentAtOnceAreBothRendered)
{
    StartPrinter();
    const auto receipt = printertest::PrintExample("receipt.json");
    const auto ticket = printertest::PrintExample("ticket.json");
    const int a = Connect(), b = Connect();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Interleaved halves, so that both connections are open and sending at the same time.
    Send(a, receipt, 0, receipt.size() / 2);
    Send(b, ticket, 0, ticket.size() / 2);
    Send(a, receipt, receipt.size() / 2, receipt.size());
    Send(b, ticket, ticket.size() / 2, ticket.size());
    close(a);
    close(b);
    ASSERT_TRUE(WaitForJobs(2, 10000));
    // Connections are numbered in the order they were accepted: a first.
    EXPECT_EQ(Read("job-0001.prn"), std::string(receipt.begin(), receipt.end()));
    EXPECT_EQ(Read("job-0002.prn"), std::string(ticket.begin(), ticket.end()));
    for (const char* name : {"job-0001", "job-0002"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(fs::file_size(dir / (std::string(name) + ".png")), 1000u);
        const std::string listing = Read(std::string(name) + ".txt");
        EXPECT_EQ(listing.rfind("00000000  ESC @", 0), 0u) << listing.substr(0, 200);
        EXPECT_EQ(listing.find("damaged"), std::string::npos);
    }
    EXPECT_NE(Read("job-0001.txt").find("\"CORNER SHOP\""), std::string::npos);
}

TEST_F(NetworkPrinterTest, HalfSentJobAndSilentClientDoNotBlockAThird)
{
    options.idleTimeoutMs = 8000;  // far beyond what the third job needs, even on a loaded machine
    StartPrinter();
    const auto receipt = printertest::PrintExample("receipt.json");
    const int half = Connect();
    ASSERT_GE(half, 0);
    Send(half, receipt, 0, receipt.size() / 2);  // then nothing more
    const int silent = Connect();
    ASSERT_GE(silent, 0);
    const auto start = Clock::now();
    const int third = Connect();
    ASSERT_GE(third, 0);
    Send(third, receipt, 0, receipt.size());
    close(third);
    // The third job ends long before the other two time out.
    ASSERT_TRUE(WaitForJobs(1, 7000));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(7000));
    EXPECT_TRUE(fs::exists(dir / "job-0003.png"));
    EXPECT_FALSE(fs::exists(dir / "job-0001.png"));
    // Then the silent ones end by the time-out; the half job is rendered as far as it came, its
    // cut-off command listed as damaged.
    ASSERT_TRUE(WaitForJobs(3, 20000));
    EXPECT_NE(Read("job-0001.txt").find("[damaged: cut off"), std::string::npos);
    EXPECT_EQ(Read("job-0002.prn"), "");
    close(half);
    close(silent);
}

TEST_F(NetworkPrinterTest, JobOverTheLimitIsEndedThere)
{
    options.maxJobBytes = 1000;
    StartPrinter();
    const std::vector<uint8_t> garbage(5000, 0x41);
    const int s = Connect();
    ASSERT_GE(s, 0);
    Send(s, garbage, 0, garbage.size());
    ASSERT_TRUE(WaitForJobs(1, 10000));
    close(s);
    EXPECT_EQ(fs::file_size(dir / "job-0001.prn"), 1000u);
    EXPECT_TRUE(fs::exists(dir / "job-0001.png"));
}

TEST_F(NetworkPrinterTest, TwoHundredClientsAtOnceAllArrive)
{
    // All 200 connect, then all send, then all close: every job is received and written.
    options.maxConnections = 256;
    StartPrinter();
    constexpr int CLIENTS = 200;
    std::vector<int> sockets;
    for (int i = 0; i < CLIENTS; ++i) {
        sockets.push_back(Connect());
        ASSERT_GE(sockets.back(), 0) << i;
    }
    std::set<std::string> sent;
    for (int i = 0; i < CLIENTS; ++i) {
        const std::string text = "\x1B@CLIENT " + std::to_string(i) + "\n";
        sent.insert(text);
        Send(sockets[size_t(i)], std::vector<uint8_t>(text.begin(), text.end()), 0, text.size());
    }
    for (int s : sockets) close(s);
    ASSERT_TRUE(WaitForJobs(CLIENTS, 120000)) << printer.JobsDone();
    std::set<std::string> received;
    for (int i = 1; i <= CLIENTS; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "job-%04d.prn", i);
        received.insert(Read(name));
    }
    EXPECT_EQ(received, sent);
    EXPECT_EQ(printer.JobsFailed(), 0);
    EXPECT_EQ(printer.Refused(), 0);
}

TEST_F(NetworkPrinterTest, ClientBeyondTheLimitIsRefusedBeforeItSends)
{
    options.maxConnections = 2;
    StartPrinter();
    const int a = Connect(), b = Connect();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Both are being received once their files exist.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!(fs::exists(dir / "job-0002.prn")) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(dir / "job-0002.prn"));
    // The third is reset at once: its first read ends (reset or closed) without any data.
    const int c = Connect();
    ASSERT_GE(c, 0);
    pollfd pfd{c, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 5000), 1);
    char by;
    EXPECT_LE(recv(c, &by, 1, 0), 0);
    close(c);
    EXPECT_EQ(printer.Refused(), 1);
    EXPECT_FALSE(fs::exists(dir / "job-0003.prn"));
    // The two accepted jobs are received whole.
    const std::vector<uint8_t> job = {0x1B, 0x40, 'O', 'K', 0x0A};
    Send(a, job, 0, job.size());
    Send(b, job, 0, job.size());
    close(a);
    close(b);
    ASSERT_TRUE(WaitForJobs(2, 10000));
    EXPECT_EQ(Read("job-0001.prn"), "\x1B@OK\n");
    EXPECT_EQ(Read("job-0002.prn"), "\x1B@OK\n");
}

TEST_F(NetworkPrinterTest, NumberingGoesOnAfterTheJobsInTheFolder)
{
    // A job 7 picture and a job 1 copy from an earlier run stay; the next job is 8.
    std::ofstream(dir / "job-0001.prn") << "earlier";
    std::ofstream(dir / "job-0007.png") << "earlier";
    std::ofstream(dir / "job-x.prn") << "not a job number";
    StartPrinter();
    const std::vector<uint8_t> job = {0x1B, 0x40, 'N', 'E', 'W', 0x0A};
    ASSERT_TRUE(SendJob(job));
    ASSERT_TRUE(WaitForJobs(1, 10000));
    EXPECT_EQ(Read("job-0008.prn"), "\x1B@NEW\n");
    EXPECT_EQ(Read("job-0001.prn"), "earlier");
    EXPECT_EQ(Read("job-0007.png"), "earlier");
}

TEST_F(NetworkPrinterTest, JobWhoseFileCannotBeWrittenIsAFailure)
{
    StartPrinter();
    fs::remove_all(dir);  // the folder goes away after the start
    testing::internal::CaptureStdout();
    ASSERT_TRUE(SendJob({0x1B, 0x40, 'A', 0x0A}));
    const bool bEnded = WaitForJobs(1, 10000);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(bEnded);
    EXPECT_EQ(printer.JobsFailed(), 1);
    EXPECT_NE(log.find("failed, not received: cannot write " + (dir / "job-0001.prn").string() +
                       ": No such file or directory"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("received in"), std::string::npos) << log;
}

TEST_F(NetworkPrinterTest, TricklingClientDelaysNoOneAndIsNotCalledSilent)
{
    // A byte every 600 ms for 4.8 s, with a silence limit of 2 s: it never falls silent that
    // long, so its job ends when it closes, with all 8 bytes; a job sent meanwhile is done first.
    options.idleTimeoutMs = 2000;
    StartPrinter();
    testing::internal::CaptureStdout();
    const int trickler = Connect();
    ASSERT_GE(trickler, 0);
    std::thread trickle([&] {
        const std::vector<uint8_t> bytes = {'T', 'R', 'I', 'C', 'K', 'L', 'E', 0x0A};
        for (size_t i = 0; i < bytes.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            Send(trickler, bytes, i, i + 1);
        }
        close(trickler);
    });
    ASSERT_TRUE(SendJob({0x1B, 0x40, 'Q', 0x0A}));
    const bool bQuickFirst = WaitForJobs(1, 4000);
    trickle.join();
    const bool bBoth = WaitForJobs(2, 10000);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(bQuickFirst);
    ASSERT_TRUE(bBoth) << log;
    EXPECT_EQ(Read("job-0001.prn"), "TRICKLE\n");
    EXPECT_EQ(Read("job-0002.prn"), "\x1B@Q\n");
    EXPECT_NE(log.find("job 1 from 127.0.0.1:" ), std::string::npos) << log;
    EXPECT_NE(log.find("8 bytes (client closed)"), std::string::npos) << log;
    EXPECT_EQ(log.find("silent"), std::string::npos) << log;
}

TEST_F(NetworkPrinterTest, LongDrawingHoldsUpNeitherReceivingNorTheShutdown)
{
    // Two jobs of 300,000 characters at size 8 x 8 on paper of a million rows would take the
    // two render threads far longer than this test waits; a small job sent after them is still
    // received at once, and Stop ends the drawing at its next budget check.
    options.paper.maxRows = 1000000;
    options.paper.budget.timeMs = 600000;
    StartPrinter();
    testing::internal::CaptureStdout();
    std::vector<uint8_t> heavy = {0x1D, 0x21, 0x77};
    heavy.resize(300003, 'W');
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(SendJob(heavy));
    // The waits are bounded only so that a broken printer cannot hang the test; a loaded machine
    // may take its time. Once both heavy jobs are on disk they are being drawn.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while ((Read("job-0001.prn").size() < heavy.size() || Read("job-0002.prn").size() < heavy.size()) &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<uint8_t> job = {0x1B, 0x40, 'S', 0x0A};
    ASSERT_TRUE(SendJob(job));
    while (Read("job-0003.prn").size() < job.size() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Read("job-0003.prn"), "\x1B@S\n");

    // Stop returns although the drawing would go on for minutes: the drawing was cut short.
    printer.Stop();
    runner.join();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printer.JobsDone(), 3);
    EXPECT_NE(log.find("not drawn whole: the printer is stopping"), std::string::npos) << log;
}

TEST_F(NetworkPrinterTest, RefusesAnAddressItCannotListenOn)
{
    options.bindAddress = "not-an-address";
    std::string error;
    EXPECT_FALSE(printer.Start(options, &error));
    EXPECT_EQ(error, "cannot listen on not-an-address port 0");
}

}  // namespace
