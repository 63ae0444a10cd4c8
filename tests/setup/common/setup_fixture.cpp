// The library's test fixture (see setup_fixture.h).
#include "setup_fixture.h"

#include <algorithm>

namespace setuptest {

// Sets the library's traits and the simulated resource module together, so the numbers in the
// traits are looked up in the same program's table.
void SelectProgram(SetupProgramKind kind) {
    const bool bInstaller = kind == SetupProgramKind::Installer;
    SelectSetupProgram(bInstaller ? InstallerTraits() : UninstallerTraits());
    ASSERT_TRUE(nk::res::SelectProgram(bInstaller ? "NRPK70_Installer" : "NRPK70_Uninstaller"));
}

// The log file name follows the selected program. CreateDirectoryWithSA is passed so that the log
// folder gets the standard folder rules.
void StartSetupLog() {
    InitSetupLog(IsInstallerProgram() ? WSZ("NRP-K70_Installer.txt") : WSZ("NRP-K70_UnInstaller.txt"),
                 CreateDirectoryWithSA);
}

std::string Utf8(const NkWString& s) { return NkToUtf8(s); }

void SetupTest::Start(SetupProgramKind kind) {
    // With the clock frozen, time moves only when the code waits, so tests can compare elapsed
    // milliseconds exactly.
    machine->clock.Freeze(true);
    machine->clock.SetLocal(SYSTEMTIME{2024, 3, 2, 12, 14, 15, 30, 0});
    machine->SetProcess32Bit(true);  // the setup programs are 32-bit processes
    SelectProgram(kind);
    StartSetupLog();
}

std::string SetupTest::LogPath() const {
    return IsInstallerProgram() ? "C:\\Temp\\NRP-K70_Installer.txt" : "C:\\Temp\\NRP-K70_UnInstaller.txt";
}

std::vector<BYTE> SetupTest::LogBytes() {
    return nk::sim::ReadHostFile(machine->HostPath(NkFromUtf8(LogPath())));
}

std::vector<std::string> SetupTest::LogMessages() {
    std::vector<BYTE> bytes = LogBytes();
    std::vector<std::string> messages;
    // The log is UTF-16 little-endian behind the mark FF FE; a file without that mark gives no
    // messages.
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) return messages;
    std::u16string text;
    // Pairs of bytes, low byte first. An odd trailing byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    // A line ends with " \r\n" where the text ends or the next line's "hh:mm:ss: " begins, so
    // that messages holding " \r\n" themselves stay whole.
    auto isTimePrefix = [&text](size_t at) {
        // The prefix "hh:mm:ss: " is 10 characters.
        if (at + 10 > text.size()) return false;
        for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
            if (text[at + i] < u'0' || text[at + i] > u'9') return false;
        return text[at + 2] == u':' && text[at + 5] == u':' && text[at + 8] == u':' && text[at + 9] == u' ';
    };
    size_t start = 0;
    for (size_t end = text.find(u" \r\n"); end != std::u16string::npos; end = text.find(u" \r\n", end + 1)) {
        // In "process \r\n \r\n14:15:30: ..." the first " \r\n" has neither the text end nor a
        // time prefix after it, so it stays inside the message.
        if (end + 3 != text.size() && !isTimePrefix(end + 3)) continue;
        std::u16string line = text.substr(start, end - start);
        // Drops the 10-character time prefix; a shorter line is kept whole.
        messages.push_back(NkToUtf8(line.size() >= 10 ? line.substr(10) : line));
        start = end + 3;
    }
    return messages;
}

bool SetupTest::LogHas(const std::string& message) {
    auto messages = LogMessages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

std::vector<std::u16string> SetupTest::LaunchedCommands() {
    std::vector<std::u16string> commands;
    for (const auto& launch : machine->Launches())
        commands.push_back(launch.kind == "WinExec" ? launch.file : launch.parameters);
    return commands;
}

}  // namespace setuptest
