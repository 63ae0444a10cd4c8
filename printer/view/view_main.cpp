// nrpk70-view: the printer's side on this machine. Renders what the printer would print from a
// printer file (the output of nrpk70-print, a journal, the preview file), lists its commands, or
// listens as a network printer.
//
//   nrpk70-view OUT.prn -o paper.png [--list] [--width DOTS] [--code-page CP]
//   nrpk70-view --listen PORT --out DIR [--bind ADDRESS] [--max-job-bytes N] [--timeout SECONDS]
//               [--jobs N] [--connections N] [--width DOTS] [--code-page CP]
//   and with either: [--job-seconds S] [--job-memory MIB], the budget of one job
//
// Exit codes: 0 done (damaged input is listed, not an error; a job over its budget is drawn as
// far as it got and says so on standard error), 1 a file could not be read or written or the
// port could not be opened, 2 a bad command line.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "render/job_files.h"
#include "view/network_printer.h"

namespace {

// Points at main's local printer only while it runs, so the signal handler can reach it.
nk::printer::NetworkPrinter* g_pPrinter = nullptr;

// Only sets the printer's atomic stop flag. Run sees it within one poll interval.
void StopOnSignal(int) { if (g_pPrinter) g_pPrinter->Stop(); }

void PrintUsage(FILE* out)
{
    std::fputs(
        "usage: nrpk70-view FILE.prn [-o PAPER.png] [--list] [--width DOTS] [--code-page CP]\n"
        "       nrpk70-view --listen PORT --out DIR [--bind ADDRESS] [--max-job-bytes N]\n"
        "                   [--timeout SECONDS] [--jobs N] [--connections N] [--width DOTS]\n"
        "                   [--code-page CP]\n"
        "       either with [--job-seconds S] [--job-memory MIB]\n"
        "  Renders the paper the printer would print from a printer file (nrpk70-print's output,\n"
        "  a journal file, the preview file) into PAPER.png and/or lists its commands.\n"
        "  --list            print the command listing (offset, command, meaning, values)\n"
        "  --width DOTS      printable width of the paper (default 576: 72 mm at 203 dpi)\n"
        "  --code-page CP    code page of double-byte text without FS C 1: 936, 949 (default), 950\n"
        "  --listen PORT     be a network printer (raw TCP, one connection = one job); each job\n"
        "                    becomes DIR/job-NNNN.png, .txt (listing) and .prn (the bytes)\n"
        "  --bind ADDRESS    address to listen on (default 127.0.0.1, this machine only)\n"
        "  --max-job-bytes N a job is ended after N bytes (default 16777216)\n"
        "  --timeout SECONDS a job is ended after this long without data (default 10)\n"
        "  --jobs N          stop after N jobs (default: run until interrupted)\n"
        "  --connections N   jobs received at once; more clients are refused (default 128)\n"
        "  --job-seconds S   time budget of one job, decoding and drawing (default 20)\n"
        "  --job-memory MIB  memory budget of one job (default 256)\n"
        "  See docs/printer-view.md.\n",
        out);
}

// Base 10, and the whole text must be the number. "30" passes, while "", "30s" and "0x10" fail. A
// number too large for long comes back from strtol as LONG_MAX, which is above every lMax used
// here, so it is rejected too.
bool ParseNumber(const std::string& text, long lMin, long lMax, long* plValue)
{
    char* end = nullptr;
    const long l = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || l < lMin || l > lMax) return false;
    *plValue = l;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string inPath, pngPath, outDir;
    bool bList = false;
    long lListen = -1;
    nk::printer::NetworkPrinterOptions net;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            // Takes the next argument as this option's value and moves i past it, so the value is
            // not parsed as an option. A value that starts with '-' is taken as it stands. A
            // missing value ends the program with exit code 2.
            if (i + 1 >= argc) {
                std::fprintf(stderr, "nrpk70-view: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // Parses the value within the option's own range, naming the option and the range when it
        // does not fit, and exits with 2.
        auto number = [&](long lMin, long lMax) -> long {
            long l = 0;
            const std::string text = value();
            if (!ParseNumber(text, lMin, lMax, &l)) {
                std::fprintf(stderr, "nrpk70-view: %s must be a whole number from %ld to %ld\n", arg.c_str(), lMin, lMax);
                std::exit(2);
            }
            return l;
        };
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (arg == "-o") {
            pngPath = value();
        } else if (arg == "--list") {
            bList = true;
        } else if (arg == "--width") {
            // Printable width in dots, from 8 to 4096.
            net.paper.width = int(number(8, 4096));
        } else if (arg == "--code-page") {
            net.paper.doubleByteCodePage = unsigned(number(0, 65535));
        } else if (arg == "--listen") {
            lListen = number(0, 65535);
        } else if (arg == "--out") {
            outDir = value();
        } else if (arg == "--bind") {
            net.bindAddress = value();
        } else if (arg == "--max-job-bytes") {
            // From 1 byte to 1L << 30, which is 1073741824 bytes.
            net.maxJobBytes = size_t(number(1, 1L << 30));
        } else if (arg == "--timeout") {
            // Seconds are turned into milliseconds, so "--timeout 30" gives 30000. The largest
            // value, 3600, gives 3600000, which fits an int.
            net.idleTimeoutMs = int(number(1, 3600)) * 1000;
        } else if (arg == "--jobs") {
            net.maxJobs = int(number(1, 1000000));
        } else if (arg == "--connections") {
            net.maxConnections = int(number(1, 400));
        } else if (arg == "--job-seconds") {
            net.paper.budget.timeMs = int(number(1, 3600)) * 1000;
        } else if (arg == "--job-memory") {
            // MiB are turned into bytes by a shift of 20, so 256 gives 268435456 bytes.
            net.paper.budget.memoryBytes = size_t(number(16, 65536)) << 20;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "nrpk70-view: unknown option %s\n", arg.c_str());
            PrintUsage(stderr);
            return 2;
        } else if (inPath.empty()) {
            inPath = arg;
        } else {
            std::fprintf(stderr, "nrpk70-view: only one printer file at a time\n");
            return 2;
        }
    }

    if (lListen >= 0) {
        // Listen mode needs --out and takes no printer file. -o and --list are accepted there but
        // have no effect.
        if (outDir.empty() || !inPath.empty()) {
            PrintUsage(stderr);
            return 2;
        }
        net.port = int(lListen);
        net.outDir = outDir;
        nk::printer::NetworkPrinter printer;
        std::string error;
        if (!printer.Start(net, &error)) {
            std::fprintf(stderr, "nrpk70-view: %s\n", error.c_str());
            return 1;
        }
        // The handlers are installed only after Start succeeded and the pointer is set. Before
        // that, a signal has its default effect.
        g_pPrinter = &printer;
        std::signal(SIGINT, StopOnSignal);
        std::signal(SIGTERM, StopOnSignal);
        // Printed after Start, so "--listen 0" reports the port the system picked.
        std::printf("nrpk70-view: listening on %s port %d, jobs go to %s\n", net.bindAddress.c_str(), printer.Port(),
                    outDir.c_str());
        std::fflush(stdout);
        printer.Run();
        // Cleared before the printer goes out of scope. The exit code is 0 even when jobs failed,
        // because those are reported in the job log.
        g_pPrinter = nullptr;
        return 0;
    }

    // File mode needs the printer file and at least one output: the picture, the listing, or both.
    if (inPath.empty() || (pngPath.empty() && !bList)) {
        PrintUsage(stderr);
        return 2;
    }
    std::ifstream in(inPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "nrpk70-view: cannot read %s\n", inPath.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    // The size comes from seeking to the end. The max with 0 turns a failed tellg, which gives -1,
    // into an empty buffer.
    in.seekg(0, std::ios::end);
    bytes.resize(size_t(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!in) {
        std::fprintf(stderr, "nrpk70-view: cannot read %s\n", inPath.c_str());
        return 1;
    }
    // One meter is shared by decoding and drawing, so the job budget covers both together.
    nk::printer::BudgetMeter meter(net.paper.budget);
    const std::vector<nk::printer::PrinterCommand> commands = nk::printer::DecodePrinterStream(bytes, &meter);
    const nk::printer::Paper paper = nk::printer::RenderPaper(commands, net.paper, &meter);
    // The listing is written before the picture, so it appears even when the PNG cannot be
    // written.
    if (bList) {
        nk::printer::WriteListing(std::cout, commands, paper);
        std::cout.flush();
    }
    // A drawing cut short by its budget is only a warning on standard error; the exit code stays
    // 0.
    if (!paper.unfinished.empty())
        std::fprintf(stderr, "nrpk70-view: %s: not drawn whole: %s\n", inPath.c_str(), paper.unfinished.c_str());
    if (!pngPath.empty()) {
        std::string error;
        if (!nk::printer::WritePaperPng(paper, pngPath, &error)) {
            std::fprintf(stderr, "nrpk70-view: %s\n", error.c_str());
            return 1;
        }
        // The success line is left out with --list, so standard output then holds only the
        // listing.
        if (!bList) std::printf("nrpk70-view: %s (%d x %d dots) written to %s\n", inPath.c_str(), paper.width,
                                paper.canvas.Height(), pngPath.c_str());
    }
    return 0;
}
