// Fuzz target: the printer-font string path of the plug-in, through whole one-page jobs run by
// the host with the loaded NKUNI70 module: the font-name grammar of the printer's own fonts, 1D
// and 2D code data, the text keys, and the two control fonts (the fixed table and the one mapped
// by the command file NRPK70.INI).
//
// Input, lines separated by '\n':
//   line 1   the printer font's family name (UTF-8), e.g. "FontA22", "Code128", "QR Code",
//            "FontControl", "FontControlA", "Korean 22"
//   line 2   the string drawn in it (UTF-8; bytes that are not UTF-8 are taken one by one)
//   then     text-key entries, one a line, four fields separated by '\t' (missing fields "_NULL_"),
//            up to a line "[FontControlA]"
//   the rest the command file NRPK70.INI as it stands (from its "[FontControlA]" line on)
// The diagnostic log is off (it would cost a file open and close a line).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/unidrv.h"
#include "nk/sim.h"

namespace {

std::u16string FromUtf8(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t cp = n == 0 ? b : n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
        bool bOk = n >= 0 && i + static_cast<size_t>(n) < s.size();
        for (int k = 1; bOk && k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            bOk = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!bOk || cp > 0x10FFFF) {
            out.push_back(b);  // not UTF-8: the byte itself
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += static_cast<size_t>(n) + 1;
    }
    return out;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = s.find(sep, start)) != std::string::npos; start = end + 1)
        parts.push_back(s.substr(start, end - start));
    parts.push_back(s.substr(start));
    return parts;
}

const nk::host::PluginModule& Module() {
    static nk::host::PluginModule* pModule = [] {
        auto* p = new nk::host::PluginModule();
        std::string error;
        if (!p->Load(NK_PLUGIN_PATH, &error)) {
            std::fprintf(stderr, "printerfont_fuzz: %s\n", error.c_str());
            std::abort();
        }
        return p;
    }();
    return *pModule;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nIni = input.find("[FontControlA]");
    const std::vector<std::string> lines = Split(input.substr(0, nIni), '\n');

    nk::host::JobSpec job;
    job.settings[46] = 0;  // the diagnostic log off: a line costs a file open and close
    nk::host::PageSpec page;
    page.width = 256;
    page.height = 64;
    page.bandHeight = 64;
    nk::host::TextItem text;
    text.font = lines[0];
    text.device = true;
    text.height = 24;
    text.text = lines.size() > 1 ? FromUtf8(lines[1]) : u"";
    page.text.push_back(text);
    job.pages.push_back(page);
    for (size_t i = 2; i < lines.size() && job.textKeys.size() < 100; ++i) {
        std::vector<std::string> fields = Split(lines[i], '\t');
        fields.resize(4, "_NULL_");
        std::vector<std::u16string> entry;
        for (const std::string& field : fields) entry.push_back(FromUtf8(field));
        job.textKeys.push_back(entry);
    }

    nk::sim::ScopedMachine machine;
    nk::host::PrepareMachine(*machine, job);
    if (nIni != std::string::npos)
        nk::sim::WriteHostFile(machine->HostPath(machine->PrintProcessorDir() + u"\\NRPK70.INI"),
                               std::vector<BYTE>(input.begin() + static_cast<std::ptrdiff_t>(nIni), input.end()));
    nk::host::JobOutcome outcome;
    std::string error;
    nk::host::RunJob(Module(), job, &outcome, &error);
    return 0;
}
