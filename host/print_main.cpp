// nrpk70-print: prints a job file through the plug-in and writes exactly the bytes the plug-in
// sent to the spooler.
//
//   nrpk70-print JOB.json -o OUT.prn [--root DIR] [--plugin NKUNI70.so] [--png PAPER.png]
//                [--trace JOB.trace] [--log] [--strict] [--user]
//
// Exit codes: 0 printed (the plug-in's own failures inside the job are logged by it and do not
// fail the command), 1 the plug-in could not be loaded or enabled or OUT could not be written,
// 2 a bad command line or job file, 3 with --strict: printed, but the plug-in wrote failure lines.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "host/interrupt.h"
#include "host/joblog.h"
#include "host/trace.h"
#include "host/unidrv.h"
#include "nk/sim.h"
#include "render/job_files.h"

namespace {

struct Options {
    std::string jobPath;
    std::string outPath;
    std::string rootDir;
    std::string pluginPath;
    std::string pngPath;
    std::string tracePath;
    bool bLog = false;
    bool bStrict = false;
    bool bStandardUser = false;
};

// The options, one row each: a value option names its value, a switch has none.
struct OptionSpec {
    const char* pszName;
    const char* pszValue;
    std::string Options::*pValue;
    bool Options::*pSwitch;
    const char* pszHelp;
};

const OptionSpec kOptions[] = {
    {"-o", "OUT.prn", &Options::outPath, nullptr, "the file that receives the bytes sent to the printer"},
    {"--root", "DIR", &Options::rootDir, nullptr,
     "keep the simulated machine in DIR (journal and preview files in\n"
     "DIR/c/Windows/NRP-K70, diagnostic logs in DIR/c/Windows/Temp/NRP-K70)"},
    {"--plugin", "PATH", &Options::pluginPath, nullptr, "the plug-in module (default: the one built beside this program)"},
    {"--png", "PATH", &Options::pngPath, nullptr,
     "also write the picture of the paper the printer would print\n(the printer's side: see nrpk70-view)"},
    {"--trace", "FILE", &Options::tracePath, nullptr,
     "also write a trace of the job for nrpk70-replay (docs/trace-format.md)"},
    {"--log", nullptr, nullptr, &Options::bLog,
     "switch the plug-in's diagnostic log on for this job and keep it (in the machine with\n"
     "--root, else in the folder OUT.prn-log); say where it is, and repeat on standard error\n"
     "every line in it that reports something not printed or refused"},
    {"--strict", nullptr, nullptr, &Options::bStrict, "--log, and exit with status 3 when there was such a line"},
    {"--user", nullptr, nullptr, &Options::bStandardUser,
     "render under the printing user's standard token, as the plug-in does in the\n"
     "application's process (else as administrator); with --root on a machine the\n"
     "installer ran on, the journal folder has the rules the installer gave it"},
};

void PrintUsage(FILE* out) {
    std::fputs(
        "usage: nrpk70-print JOB.json -o OUT.prn [options]\n"
        "  Prints the job file through the NKUNI70 plug-in and writes the bytes it sent to the\n"
        "  printer into OUT.prn.\n",
        out);
    for (const OptionSpec& o : kOptions) {
        std::string head = std::string(o.pszName) + (o.pszValue ? std::string(" ") + o.pszValue : "");
        std::string help = o.pszHelp;
        for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
            help.insert(at + 1, std::string(17, ' '));
        std::fprintf(out, "  %-14s %s\n", head.c_str(), help.c_str());
    }
    std::fputs("  The job file format is described in docs/job-file.md.\n", out);
}

// Reads the command line; false (after saying why) for a bad one.
bool ParseCommandLine(int argc, char** argv, Options* pOptions) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const OptionSpec* pSpec = nullptr;
        for (const OptionSpec& o : kOptions)
            if (arg == o.pszName) pSpec = &o;
        if (pSpec && pSpec->pSwitch) {
            pOptions->*pSpec->pSwitch = true;
        } else if (pSpec) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "nrpk70-print: %s needs a value\n", pSpec->pszName);
                return false;
            }
            pOptions->*pSpec->pValue = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "nrpk70-print: unknown option %s\n", arg.c_str());
            PrintUsage(stderr);
            return false;
        } else if (pOptions->jobPath.empty()) {
            pOptions->jobPath = arg;
        } else {
            std::fprintf(stderr, "nrpk70-print: only one job file can be printed at a time\n");
            return false;
        }
    }
    if (pOptions->jobPath.empty() || pOptions->outPath.empty()) {
        PrintUsage(stderr);
        return false;
    }
    pOptions->bLog = pOptions->bLog || pOptions->bStrict;
    return true;
}

// Says where the log files the job wrote are (copied out of a temporary machine into keepDir),
// and repeats their failure lines on standard error, each with its page and string. Answers the
// number of failure lines.
int ReportLog(const std::vector<nk::host::LogFile>& files, const nk::host::JobSpec& job, const std::string& keepDir) {
    int nFailures = 0;
    for (const nk::host::LogFile& file : files) {
        std::filesystem::path shown = file.path;
        if (!keepDir.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(keepDir, ec);
            shown = std::filesystem::path(keepDir) / file.path.filename();
            std::filesystem::copy_file(file.path, shown, std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) std::fprintf(stderr, "nrpk70-print: cannot keep %s: %s\n", shown.c_str(), ec.message().c_str());
        }
        std::printf("nrpk70-print: diagnostic log: %s\n", shown.c_str());
        std::fflush(stdout);  // its failure lines follow it on a terminal
        for (const nk::host::FailureLine& line : nk::host::DescribeFailures(file.messages, job)) {
            std::fprintf(stderr, "nrpk70-print: %s%s\n", line.bFromPlugin ? "plug-in: " : "", line.text.c_str());
            if (line.bFromPlugin) ++nFailures;
        }
    }
    if (files.empty()) std::printf("nrpk70-print: the plug-in wrote no diagnostic log\n");
    return nFailures;
}

int Print(int argc, char** argv) {
    // First, before the plug-in can start a thread: a stop by a signal removes the temporary machine too.
    nk::host::CRemoveOnInterrupt stopGuard;
    Options options;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            PrintUsage(stdout);
            return 0;
        }
    if (!ParseCommandLine(argc, argv, &options)) return 2;

    nk::host::JobSpec job;
    std::string error;
    if (!nk::host::LoadJobFile(options.jobPath, &job, &error)) {
        std::fprintf(stderr, "nrpk70-print: %s: %s\n", options.jobPath.c_str(), error.c_str());
        return 2;
    }
    nk::host::PluginModule module;
    if (options.pluginPath.empty()) options.pluginPath = nk::host::DefaultPluginPath(argv[0]);
    if (!module.Load(options.pluginPath, &error)) {
        std::fprintf(stderr, "nrpk70-print: cannot load the plug-in: %s\n", error.c_str());
        return 1;
    }

    std::unique_ptr<nk::sim::ScopedMachine> pMachine;
    if (options.rootDir.empty())
        stopGuard.MakeFolder([&pMachine] {
            pMachine = std::make_unique<nk::sim::ScopedMachine>();
            return (*pMachine)->RootDir();
        });
    else
        pMachine = std::make_unique<nk::sim::ScopedMachine>(options.rootDir);
    // A kept machine (one the setup programs ran on) is loaded: its folders' access rules count.
    if (!options.rootDir.empty() && !(*pMachine)->Load(&error)) {
        std::fprintf(stderr, "nrpk70-print: cannot load the machine in %s: %s\n", options.rootDir.c_str(), error.c_str());
        return 1;
    }
    if (options.bStandardUser) (*pMachine)->token = nk::sim::Token::StandardUser;
    if (options.bLog) nk::host::SwitchDiagnosticLogOn(&job);
    nk::host::PrepareMachine(**pMachine, job);
    nk::host::CLogWatch logWatch(nk::host::LogFolderOf(**pMachine));
    // The bytes go to OUT as the spooler receives them: however large the job, none of it is
    // held in memory.
    std::ofstream out(options.outPath, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "nrpk70-print: cannot write %s\n", options.outPath.c_str());
        return 1;
    }
    uint64_t cbSent = 0;
    nk::host::JobOutcome outcome;
    outcome.streamTo = [&](const BYTE* pbyBytes, DWORD cbBytes) {
        out.write(reinterpret_cast<const char*>(pbyBytes), static_cast<std::streamsize>(cbBytes));
        cbSent += cbBytes;
    };
    bool bOk = options.tracePath.empty()
                   ? nk::host::RunJob(module, job, &outcome, &error)
                   : nk::host::RunTracedJob(module, **pMachine, job, options.tracePath, &outcome, &error);
    if (!bOk) std::fprintf(stderr, "nrpk70-print: %s\n", error.c_str());
    out.close();
    if (!out) {
        std::fprintf(stderr, "nrpk70-print: cannot write %s\n", options.outPath.c_str());
        return 1;
    }
    std::printf("nrpk70-print: %llu bytes written to %s\n", static_cast<unsigned long long>(cbSent),
                options.outPath.c_str());
    if (!options.pngPath.empty()) {
        if (!nk::printer::WriteJobFiles(nk::sim::ReadHostFile(options.outPath), nk::printer::PaperOptions{},
                                        options.pngPath, "", &error)) {
            std::fprintf(stderr, "nrpk70-print: %s\n", error.c_str());
            return 1;
        }
        std::printf("nrpk70-print: picture of the paper written to %s\n", options.pngPath.c_str());
    }
    if (!options.rootDir.empty())
        std::printf("nrpk70-print: machine kept in %s (journal and preview: c/Windows/NRP-K70, logs: "
                    "c/Windows/Temp/NRP-K70)\n",
                    options.rootDir.c_str());
    int nFailures = 0;
    if (options.bLog)
        nFailures = ReportLog(logWatch.Written(), job, options.rootDir.empty() ? options.outPath + "-log" : std::string());
    if (!bOk) return 1;
    return options.bStrict && nFailures > 0 ? 3 : 0;
}

}  // namespace

// Whatever goes wrong past the checks (a file system error on the machine, memory) is reported and
// leaves the command through Print's scopes, so a temporary machine is removed on every way out.
int main(int argc, char** argv) {
    try {
        return Print(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nrpk70-print: %s\n", e.what());
        return 1;
    }
}
