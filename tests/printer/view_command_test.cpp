// The commands as a user runs them: nrpk70-print --png, nrpk70-view on a journal with copies
// (listing and picture), and the exit codes of a bad command line and a missing file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs a shell command; its exit code and standard output.
int RunCommand(const std::string& command, std::string* pOutput)
{
    pOutput->clear();
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) pOutput->append(buf, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ViewCommandTest : public ::testing::Test {
protected:
    ViewCommandTest() : dir(fs::temp_directory_path() / ("nrpk70-view-" + std::to_string(getpid())))
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~ViewCommandTest() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(ViewCommandTest, JournalWithCopiesIsListedAndDrawn)
{
    // Two copies, journal kept (settings byte 30): the journal holds the job twice, so the
    // listing shows the printer initialised at offset 0 and again at half the file's size.
    {
        std::ofstream job(dir / "job.json");
        job << R"({"clock": "2024-03-14T15:30:12", "copies": 2, "settings": {"30": 1},
                  "pages": [{"width": 64, "height": 40, "rects": [{"x": 0, "y": 0, "width": 64, "height": 8}],
                  "text": [{"font": "FontA11", "device": true, "x": 0, "y": 20, "height": 24, "text": "HELLO"}]}]})";
    }
    std::string out;
    ASSERT_EQ(RunCommand(std::string(NK_PRINT_COMMAND) + " " + (dir / "job.json").string() + " -o " + (dir / "job.prn").string() +
                      " --root " + (dir / "machine").string() + " --png " + (dir / "job.png").string(),
                  &out),
              0);
    EXPECT_NE(out.find("picture of the paper written to " + (dir / "job.png").string()), std::string::npos) << out;
    EXPECT_EQ(ReadFile(dir / "job.png").substr(1, 3), "PNG");

    const fs::path journal = dir / "machine/c/Windows/NRP-K70/20240314_153012.jnl";
    ASSERT_TRUE(fs::exists(journal));
    const size_t size = fs::file_size(journal);
    EXPECT_EQ(ReadFile(journal), ReadFile(dir / "job.prn") + ReadFile(dir / "job.prn"));
    ASSERT_EQ(RunCommand(std::string(NK_VIEW_COMMAND) + " " + journal.string() + " --list -o " + (dir / "journal.png").string(),
                  &out),
              0);
    char second[32];
    std::snprintf(second, sizeof second, "%08zX  ESC @", size / 2);
    EXPECT_EQ(out.rfind("00000000  ESC @", 0), 0u) << out;
    EXPECT_NE(out.find(second), std::string::npos) << out;
    EXPECT_NE(out.find("characters: \"HELLO\""), std::string::npos) << out;
    EXPECT_EQ(out.find("damaged"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(dir / "journal.png").substr(1, 3), "PNG");
}

TEST_F(ViewCommandTest, ExitCodes)
{
    std::string out;
    EXPECT_EQ(RunCommand(std::string(NK_VIEW_COMMAND), &out), 2);
    EXPECT_EQ(RunCommand(std::string(NK_VIEW_COMMAND) + " a.prn --width 3 -o x.png", &out), 2);
    EXPECT_EQ(RunCommand(std::string(NK_VIEW_COMMAND) + " " + (dir / "missing.prn").string() + " --list", &out), 1);
    EXPECT_EQ(RunCommand(std::string(NK_VIEW_COMMAND) + " --listen 0 --out " + (dir / "missing").string(), &out), 1);
}

}  // namespace
