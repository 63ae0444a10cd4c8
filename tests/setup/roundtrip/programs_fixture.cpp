// Runs the setup programs as processes on one machine folder (see programs_fixture.h).
#include "programs_fixture.h"

#include <sys/wait.h>

#include <fstream>
#include <sstream>

namespace programstest {

const char* const kInstaller = NK_INSTALLER;
const char* const kUninstaller = NK_UNINSTALLER;

namespace {
// Wraps text in single quotes for the shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

// A normal exit gives its code, death by a signal gives the negated signal number (signal 9 gives
// -9), and -1 (the wait itself failed) or anything else gives -1000.
int ExitCode(int nStatus) {
    if (nStatus != -1 && WIFEXITED(nStatus)) return WEXITSTATUS(nStatus);
    if (nStatus != -1 && WIFSIGNALED(nStatus)) return -WTERMSIG(nStatus);
    return -1000;
}
}  // namespace

// machineDir is built from workDir, which the class declares first, so workDir is already set
// here.
ProgramsTest::ProgramsTest() : workDir(nk::sim::MakeTempDir("nk-programs")), machineDir(workDir / "machine") {
    std::filesystem::create_directories(machineDir);
}

ProgramsTest::~ProgramsTest() {
    // Waits for a program left running before its folder is removed.
    if (m_pRunning) Finish();
    // The current machine is cleared before the joined Machine it points to is destroyed.
    nk::sim::SetCurrentMachine(nullptr);
    m_pJoined.reset();
    std::error_code ec;
    // NK_KEEP keeps the files for inspection; the error_code stops a failed removal from throwing
    // in a destructor.
    if (!std::getenv("NK_KEEP")) std::filesystem::remove_all(workDir, ec);
}

std::string ProgramsTest::Command(const char* pszProgram, const std::vector<std::string>& args,
                                  const std::vector<std::string>& script, const std::string& outputName) {
    // exec makes the shell become the program, so the status that comes back is the program's own.
    std::string command = "exec env NRPK70_MACHINE=" + Quoted(machineDir.string()) +
                          " NRPK70_PACKAGE=" + Quoted(packageDir.string());
    if (!script.empty()) {
        // The counter gives each scripted run its own file, so an earlier script is not
        // overwritten.
        const auto scriptPath = workDir / ("script" + std::to_string(++m_nScripts) + ".txt");
        std::ofstream file(scriptPath);
        for (const auto& line : script) file << line << "\n";
        command += " NRPK70_SCRIPT=" + Quoted(scriptPath.string());
    } else {
        // Without a script the variable is still set, to empty.
        command += " NRPK70_SCRIPT=";
    }
    command += " " + Quoted(pszProgram);
    for (const auto& arg : args) command += " " + Quoted(arg);
    // Standard output and error both go to outputName.out, which Output reads; reusing a name
    // overwrites it.
    return command + " > " + Quoted((workDir / (outputName + ".out")).string()) + " 2>&1";
}

int ProgramsTest::Run(const char* pszProgram, const std::vector<std::string>& args,
                      const std::vector<std::string>& script, const std::string& outputName) {
    // Input from /dev/null makes a program that waits for a line read end of file.
    return ExitCode(std::system((Command(pszProgram, args, script, outputName) + " < /dev/null").c_str()));
}

void ProgramsTest::Start(const char* pszProgram, const std::vector<std::string>& args, const std::string& outputName,
                         const std::vector<std::string>& script) {
    ASSERT_EQ(m_pRunning, nullptr);
    // Mode "w" connects the pipe to the program's standard input; its output still goes to the
    // file.
    m_pRunning = popen(Command(pszProgram, args, script, outputName).c_str(), "w");
    ASSERT_NE(m_pRunning, nullptr);
}

void ProgramsTest::Send(const std::string& line) {
    ASSERT_NE(m_pRunning, nullptr);
    std::fputs((line + "\n").c_str(), m_pRunning);
    // Flushing delivers the line now rather than when the buffer fills.
    std::fflush(m_pRunning);
}

int ProgramsTest::Finish() {
    if (!m_pRunning) return -1000;
    // pclose closes the program's input and waits for it to end.
    const int nStatus = pclose(m_pRunning);
    m_pRunning = nullptr;
    return ExitCode(nStatus);
}

std::string ProgramsTest::Output(const std::string& outputName) {
    std::ifstream file(workDir / (outputName + ".out"));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

nk::sim::Machine& ProgramsTest::Join() {
    if (!m_pJoined) {
        // The Machine is made once; later calls answer the same one.
        m_pJoined = std::make_unique<nk::sim::Machine>(machineDir);
        nk::sim::SetCurrentMachine(m_pJoined.get());
    }
    return *m_pJoined;
}

std::unique_ptr<nk::sim::Machine> ProgramsTest::Load() {
    auto pMachine = std::make_unique<nk::sim::Machine>(machineDir);
    std::string strError;
    // A failed load is a non-fatal failure; the object is returned anyway.
    EXPECT_TRUE(pMachine->Load(&strError)) << strError;
    return pMachine;
}

}  // namespace programstest
