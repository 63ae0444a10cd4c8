// The network printer on the loopback address: jobs sent at once are all rendered, a half-sent
// job and a silent client do not hold up a third, an oversized job is ended at its limit. Every
// wait is bounded; the printer is stopped at the end of each test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    options.idleTimeoutMs = 3000;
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
    ASSERT_TRUE(WaitForJobs(1, 2500));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_TRUE(fs::exists(dir / "job-0003.png"));
    EXPECT_FALSE(fs::exists(dir / "job-0001.png"));
    // Then the silent ones end by the time-out; the half job is rendered as far as it came, its
    // cut-off command listed as damaged.
    ASSERT_TRUE(WaitForJobs(3, 10000));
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

TEST_F(NetworkPrinterTest, RefusesAnAddressItCannotListenOn)
{
    options.bindAddress = "not-an-address";
    std::string error;
    EXPECT_FALSE(printer.Start(options, &error));
    EXPECT_EQ(error, "cannot listen on not-an-address port 0");
}

}  // namespace
