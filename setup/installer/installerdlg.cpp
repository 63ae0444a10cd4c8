// The installer's main dialog and its worker (see installerdlg.h).
#include "installerdlg.h"

#include <chrono>

#include "common/cleanup.h"
#include "common/setuplog.h"
#include "common/spooler.h"
#include "common/systemcheck.h"
#include "configfile.h"
#include "../../resources/installer/resource.h"
#include "installsteps.h"

namespace {

// Delay before a close timer fires once the worker has set its exit code.
constexpr UINT kCloseDelayMs = 100;
// Delay used by OnCloseLater, the handler of WM_INSTALLER_CLOSE_LATER, before the cancelled-close
// timer fires.
constexpr UINT kCloseLaterMs = 300;
// How long CloseWith waits for the worker to report its end before it asks the worker to stop.
constexpr auto kWorkerWait = std::chrono::milliseconds(3000);
// Byte size of each DWORD version value read from the printer's data.
constexpr DWORD kVersionBytes = 4;
// Capacity in characters, terminator included, of the buffer for the configuration file's PORTDLG
// value.
constexpr DWORD kPortDlgChars = 64;
constexpr DWORD kRpcServerUnavailable = 1722;
constexpr INT_PTR kShellExecuteFailedMax = 32;  // ShellExecute answers a value above 32 when it started

// Lowers ASCII letters only and leaves every other character unchanged, so "/SI" becomes "/si". It
// takes its argument by value, so the caller's string is untouched.
NkWString Lower(NkWString s) {
    for (auto& c : s)
        if (c >= WSZ('A') && c <= WSZ('Z')) c = static_cast<WCHAR>(c - WSZ('A') + WSZ('a'));
    return s;
}

// Falls back to "." when GetCurrentDirectoryW fails (0) or the path does not fit (it then answers
// the size it needs, which is at least MAX_PATH).
NkWString CurrentFolder() {
    WCHAR szFolder[MAX_PATH] = {};
    const DWORD cch = GetCurrentDirectoryW(MAX_PATH, szFolder);
    return cch > 0 && cch < MAX_PATH ? NkWString(szFolder) : NkWString(WSZ("."));
}

// The local printers at level 2; false with the error.
bool EnumLocalPrinters(std::vector<BYTE>& buffer, DWORD& dwCount, DWORD& dwError) {
    // The first call, with no buffer, asks for the size needed. If it succeeds, there are no
    // printers, and the answer is true with dwCount 0 and an empty buffer.
    DWORD cbNeeded = 0;
    dwCount = 0;
    buffer.clear();
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &cbNeeded, &dwCount)) return true;
    dwError = GetLastError();
    // Any error other than "buffer too small" is final. The caller retries once when that error is
    // kRpcServerUnavailable.
    if (dwError != ERROR_INSUFFICIENT_BUFFER) return false;
    buffer.assign(cbNeeded, 0);
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), cbNeeded, &cbNeeded, &dwCount)) return true;
    dwError = GetLastError();
    return false;
}

// Whether a list of a level with a pName-first record holds the exact name (the machine's own
// environment, also under WOW64). A list that cannot be read is logged as a failure (pszCall names it) and holds nothing.
template <typename Record>
bool ListHasName(BOOL (*pfnEnum)(LPWSTR, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD), DWORD dwLevel,
                 const WCHAR* pszName, const WCHAR* pszCall) {
    // A failed size query that reports ERROR_INSUFFICIENT_BUFFER is the normal path here; only
    // other errors are logged.
    DWORD cbNeeded = 0, dwCount = 0;
    if (!pfnEnum(nullptr, NativeSpoolerEnvironment(), dwLevel, nullptr, 0, &cbNeeded, &dwCount) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        WriteSetupFailure(WSZ("CDriverVersion::CheckDriverVersion : %s failed (%d)"), pszCall, static_cast<int>(GetLastError()));
        return false;
    }
    // A list that needs no bytes holds no records, and the answer is false without logging.
    if (cbNeeded == 0) return false;
    std::vector<BYTE> buffer(cbNeeded);
    if (!pfnEnum(nullptr, NativeSpoolerEnvironment(), dwLevel, buffer.data(), cbNeeded, &cbNeeded, &dwCount)) {
        WriteSetupFailure(WSZ("CDriverVersion::CheckDriverVersion : %s failed (%d)"), pszCall, static_cast<int>(GetLastError()));
        return false;
    }
    // The records lie at the start of the buffer, and the strings they point to lie later in the
    // same buffer, so the buffer must stay alive while the names are compared.
    const auto* pRecords = reinterpret_cast<const Record*>(buffer.data());
    for (DWORD i = 0; i < dwCount; ++i)
        if (pRecords[i].pName && NkWcsCmp(pRecords[i].pName, pszName) == 0) return true;
    return false;
}

// Wraps EnumPrinterDriversW so that it has the plain function pointer type that ListHasName takes.
BOOL EnumDriversLevel4(LPWSTR pName, LPWSTR pEnvironment, DWORD dwLevel, LPBYTE pBuffer, DWORD cbBuf,
                       LPDWORD pcbNeeded, LPDWORD pcReturned) {
    return EnumPrinterDriversW(pName, pEnvironment, dwLevel, pBuffer, cbBuf, pcbNeeded, pcReturned);
}

// The same wrapper for EnumPrintProcessorsW, so that the processor list goes through the same
// search.
BOOL EnumProcessorsLevel1(LPWSTR pName, LPWSTR pEnvironment, DWORD dwLevel, LPBYTE pBuffer, DWORD cbBuf,
                          LPDWORD pcbNeeded, LPDWORD pcReturned) {
    return EnumPrintProcessorsW(pName, pEnvironment, dwLevel, pBuffer, cbBuf, pcbNeeded, pcReturned);
}

}  // namespace

// argv[0] is the program, so the switch is argument 1. Only its first three lower-cased characters
// are compared with the whole of pszSwitch, so "/SIlent" matches "/si", while a shorter argument
// such as "/s" does not.
bool IsSwitch(const std::vector<NkWString>& argv, const WCHAR* pszSwitch) {
    return argv.size() > 1 && Lower(argv[1]).compare(0, 3, pszSwitch) == 0;
}

int CDriverVersion::CheckDriverVersion(const WCHAR* pszDriver, const WCHAR* pszProcessor, DWORD dwMajor,
                                       DWORD dwMinor, DWORD dwBuild, DWORD dwExtra, int nOSVersion) {
    std::vector<BYTE> printers;
    DWORD dwCount = 0, dwError = 0;
    bool bListed = EnumLocalPrinters(printers, dwCount, dwError);
    // When the spooler cannot be reached, it is started and the enumeration is tried once more.
    if (!bListed && dwError == kRpcServerUnavailable) {
        EnsureSpoolerRunning(nOSVersion);
        bListed = EnumLocalPrinters(printers, dwCount, dwError);
    }
    if (!bListed)  // taken as no printer of the driver: the driver and processor lists still tell
        WriteSetupFailure(WSZ("CDriverVersion::CheckDriverVersion : EnumPrinters failed (%d)"), static_cast<int>(dwError));
    NkWString strPrinter;
    const auto* pPrinters = reinterpret_cast<const PRINTER_INFO_2W*>(printers.data());
    // Takes the first printer whose driver name equals pszDriver; the loop stops once a name is
    // found.
    for (DWORD i = 0; bListed && i < dwCount && strPrinter.empty(); ++i)
        if (pPrinters[i].pDriverName && NkWcsCmp(pPrinters[i].pDriverName, pszDriver) == 0)
            strPrinter = pPrinters[i].pPrinterName;
    // No printer uses the driver. A driver or print processor that is still registered counts as a
    // leftover installation (0); with neither, the answer is 2 (no driver).
    if (strPrinter.empty()) {
        if (ListHasName<DRIVER_INFO_4W>(&EnumDriversLevel4, 4, pszDriver, WSZ("EnumPrinterDrivers"))) return 0;
        if (ListHasName<PRINTPROCESSOR_INFO_1W>(&EnumProcessorsLevel1, 1, pszProcessor, WSZ("EnumPrintProcessors")))
            return 0;
        return 2;
    }
    // Parts that cannot be read stay 0, and the comparison below uses them that way.
    DWORD installed[4] = {0, 0, 0, 0};
    const WCHAR* const pszValues[4] = {WSZ("MajorVersion"), WSZ("MinorVersion"), WSZ("BuildVersion"),
                                       WSZ("ExtraVersion")};
    HANDLE hPrinter = nullptr;
    WCHAR szDatatype[] = WSZ("RAW");
    PRINTER_DEFAULTSW defaults = {szDatatype, nullptr, PRINTER_ALL_ACCESS};
    // OpenPrinterW takes a writable name, so a null-terminated copy of the printer name is made.
    std::vector<WCHAR> printerName(strPrinter.begin(), strPrinter.end());
    printerName.push_back(0);
    bool bExtraRead = false;
    const bool bOpened = OpenPrinterW(printerName.data(), &hPrinter, &defaults) != FALSE;
    if (!bOpened) {
        WriteSetupLog(WSZ("CDriverVersion::CheckDriverVersion: OpenPrinter failed (%d)"), static_cast<int>(GetLastError()));
    } else {
        // Each of the four values is looked for under the "PrinterDriverData\\Properties" key
        // first, then as a top-level printer data value.
        for (int i = 0; i < 4; ++i) {
            DWORD dwType = 0, cbNeeded = 0, dwValue = 0;
            bool bRead = GetPrinterDataExW(hPrinter, WSZ("PrinterDriverData\\Properties"), pszValues[i], &dwType,
                                           reinterpret_cast<LPBYTE>(&dwValue), kVersionBytes, &cbNeeded) == ERROR_SUCCESS;
            if (!bRead) {
                // GetPrinterDataW takes a writable value name, so a copy is made.
                std::vector<WCHAR> valueName(pszValues[i], pszValues[i] + NkWcsLen(pszValues[i]) + 1);
                dwValue = 0;
                bRead = GetPrinterDataW(hPrinter, valueName.data(), &dwType, reinterpret_cast<LPBYTE>(&dwValue),
                                        kVersionBytes, &cbNeeded) == ERROR_SUCCESS;
            }
            installed[i] = bRead ? dwValue : 0;
            if (i == 3) bExtraRead = bRead;
        }
        ClosePrinter(hPrinter);
    }
    WriteSetupLog(WSZ("CDriverVersion::CheckDriverVersion: %u.%u.%u.%u"), installed[0], installed[1], installed[2],
                  installed[3]);
    if (bOpened && !bExtraRead) return 0;
    const DWORD package[4] = {dwMajor, dwMinor, dwBuild, dwExtra};
    for (int i = 0; i < 4; ++i) {
        if (package[i] > installed[i]) return 0;
        if (package[i] < installed[i]) return 1;
    }
    return 3;
}

CVTXPOS_InstallerDlg::CVTXPOS_InstallerDlg(IInstallerView& view, std::vector<NkWString> argv)
    : m_view(view), m_argv(std::move(argv)) {}

// The stop flag is set before the join, so that a running worker ends after its current step; a
// std::thread that is still joinable when destroyed would end the program.
CVTXPOS_InstallerDlg::~CVTXPOS_InstallerDlg() {
    m_bStop = true;
    if (m_worker.joinable()) m_worker.join();
    // The global progress view is cleared only while it still points at this dialog's own view.
    if (GetProgressView() == &m_progress) SetProgressView(nullptr);
}

bool CVTXPOS_InstallerDlg::IsWorkerRunning() const {
    std::lock_guard lock(m_workerMutex);
    return m_bWorkerRunning;
}

// Runs on the dialog thread. The log is opened first, so that every later step, the worker's
// included, is written to it.
void CVTXPOS_InstallerDlg::OnInitDialog() {
    InitSetupLog(WSZ("NRP-K70_Installer.txt"), CreateDirectoryWithSA);
    EnsureSpoolerRunning(CheckOS());
    // The context is built once the log is open, so that its checks are logged too.
    m_ctx = MakeInstallContext(&m_view);
    m_progress.Attach(m_view.MainWindow(), m_view.ProgressBar());
    // Makes m_progress the progress view that the installation steps report to; the destructor
    // removes it again.
    SetProgressView(&m_progress);
    const NkWString strVersion = NkWString(WSZ("Driver Version : V")) + LoadPackageName(IDS_MAJOR_VERSION) + WSZ(".") +
                                 LoadPackageName(IDS_MINOR_VERSION) + WSZ(".") + LoadPackageName(IDS_BUILD_VERSION) +
                                 WSZ(".") + LoadPackageName(IDS_EXTRA_VERSION);
    m_view.SetDriverTexts(m_ctx.strDriverName, strVersion);
    {
        // The flag is set before the thread starts, so that CloseWith can never find it false
        // before the worker has run.
        std::lock_guard lock(m_workerMutex);
        m_bWorkerRunning = true;
    }
    m_worker = std::thread([this] {
        WriteSetupLog(WSZ("RUN THREAD, InstallPrinter"));
        Installprinter();
        // The flag is cleared and the waiter notified under the mutex, so that the wait in
        // CloseWith cannot miss the end.
        std::lock_guard lock(m_workerMutex);
        m_bWorkerRunning = false;
        m_workerEnded.notify_all();
    });
    m_bBusy = true;
    m_view.SetBusyLook(true);
}

// Answers true when the installation may go on (no driver, or the same version). Otherwise it
// starts the uninstaller and answers false.
bool CVTXPOS_InstallerDlg::CheckDriverVersion() {
    // Each version part is read from the string table as decimal text.
    const auto number = [](UINT uId) { return static_cast<DWORD>(ParseDecimal(LoadPackageName(uId))); };
    const DWORD dwMajor = number(IDS_MAJOR_VERSION), dwMinor = number(IDS_MINOR_VERSION);
    const DWORD dwBuild = number(IDS_BUILD_VERSION), dwExtra = number(IDS_EXTRA_VERSION);
    const NkWString strDriver = LoadPackageName(IDS_DRIVER_NAME);
    const NkWString strProcessor = LoadPackageName(IDS_PRINT_PROCESSOR_NAME);
    WriteSetupLog(WSZ("IDS_MAJOR_VERSION = %u"), dwMajor);
    WriteSetupLog(WSZ("IDS_MINOR_VERSION = %u"), dwMinor);
    WriteSetupLog(WSZ("IDS_BUILD_VERSION = %u"), dwBuild);
    WriteSetupLog(WSZ("IDS_EXTRA_VERSION = %u"), dwExtra);
    switch (CDriverVersion::CheckDriverVersion(strDriver.c_str(), strProcessor.c_str(), dwMajor, dwMinor, dwBuild,
                                               dwExtra, m_ctx.nOSVersion)) {
        // Only codes 2 and 3 go on. Codes 0 and 1, an older or a newer installation, both fall
        // through to removal.
        case 2: WriteSetupLog(WSZ("CheckDriverVersion : NO_DRIVER")); return true;
        case 3: WriteSetupLog(WSZ("CheckDriverVersion : EQUAL_DRIVER")); return true;
        default: break;
    }
    WriteSetupLog(WSZ("CheckDriverVersion : OLDER_DRIVER"));
    m_view.ShowMessage(WSZ("There is a different version driver in this system.\r\n\r\nThe installed driver have to be "
                           "removed."),
                       MessageIcon::Information, false);
    // The uninstaller is named relative to the current folder and is given "/u".
    const NkWString strCommand = WSZ(".\\") + LoadPackageName(IDS_UNINSTALLER_FILE) + WSZ(" /u");
    char szCommand[MAX_PATH * 2] = {};
    // StartCommandLine takes a narrow string, so the command is converted to the ANSI code page.
    WideCharToMultiByte(CP_ACP, 0, strCommand.c_str(), -1, szCommand, sizeof szCommand, nullptr, nullptr);
    StartCommandLine(szCommand, SW_SHOW);
    // The answer is false once the uninstaller has been started; this flow does not wait for it.
    return false;
}

// Runs on the worker thread. Each outcome sets m_exitCode and then a close timer; the two returns
// on StopRequested set neither.
void CVTXPOS_InstallerDlg::Installprinter() {
    WriteSetupLog(WSZ("Installprinter : START"));
    if (CheckOS() < OS_WIN2000) {
        WriteSetupLog(WSZ("Installprinter : THE DRIVER CAN NOT BE INSTALLED ON THIS OS."));
        m_view.ShowMessage(WSZ("THE DRIVER CAN NOT BE INSTALLED ON THIS OS."), MessageIcon::Information, false);
        m_exitCode = SETUP_EXIT_REFUSED_SYSTEM;
        m_view.SetTimer(TIMER_CLOSE_OK, kCloseDelayMs);
        return;
    }
    if (!CheckDriverVersion()) {
        // The conflict is handed to the uninstaller; a step that failed (its start) says so.
        m_exitCode = SetupStepFailed() ? SETUP_EXIT_STEP_FAILED : SETUP_EXIT_VERSION_CONFLICT;
        m_view.SetTimer(TIMER_CLOSE_OK, kCloseDelayMs);
        return;
    }
    bool bShowDialog = true, bVisible = true;
    // With no arguments, the configuration file's PORTDLG value chooses the mode.
    if (m_argv.size() < 2) {
        WriteSetupLog(WSZ("Installprinter : installation with the file"));
        WCHAR szChoice[kPortDlgChars] = {};
        const bool bRead = GetDriverInfoFromFile(WSZ("PORTDLG"), szChoice, kPortDlgChars) != nullptr;
        WriteSetupLog(WSZ("Installprinter : chPortSelection = %s"), szChoice);
        if (!bRead) {
            WriteSetupLog(WSZ("Installprinter : GetDriverInfoFromFile failed."));
        } else if (!NkWcsStr(szChoice, WSZ("TRUE")) && NkWcsStr(szChoice, WSZ("FALSE"))) {
            bShowDialog = bVisible = false;
        }
    } else if (IsSwitch(m_argv, WSZ("/si"))) {
        WriteSetupLog(WSZ("Installprinter : silent installation"));
        bShowDialog = bVisible = false;
    } else if (IsSwitch(m_argv, WSZ("/su"))) {
        WriteSetupLog(WSZ("Installprinter : silent uninstallation"));
        const NkWString strFolder = CurrentFolder();
        const NkWString strProgram = strFolder + WSZ("\\") + LoadPackageName(IDS_UNINSTALLER_FILE);
        const INT_PTR nStarted = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, nullptr, strProgram.c_str(), Lower(m_argv[1]).c_str(), strFolder.c_str(), SW_HIDE));
        // ShellExecuteW answers an HINSTANCE, and a value of 32 or less is an error code.
        if (nStarted <= kShellExecuteFailedMax)
            WriteSetupFailure(WSZ("Installprinter : ShellExecute failed (%d) : %s"), static_cast<int>(nStarted),
                              strProgram.c_str());
        m_exitCode = CompletedExitCode();
        m_view.SetTimer(TIMER_CLOSE_OK, kCloseDelayMs);
        return;
    } else if (IsSwitch(m_argv, WSZ("/di"))) {
        WriteSetupLog(WSZ("Installprinter : default installation"));
        bShowDialog = false;
    }
    // A stop requested during the checks ends the worker before the port is chosen.
    if (StopRequested()) return;

    // The port dialog is built in every mode. Without its window, it takes its values from the
    // command line.
    CPort_Dlg portDlg(m_view.PortView(), m_argv);
    if (bShowDialog) {
        // The flag is set before Show, because the view refuses to show the window while IsVisible
        // answers false.
        m_bVisible = true;
        m_view.Show(true);
        // Any end other than "Next" counts as a cancellation.
        if (!m_view.RunPortDialog(portDlg)) {
            WriteSetupLog(WSZ("Installprinter : The driver installation canceled."));
            m_view.ShowMessage(WSZ("The driver installation canceled."), MessageIcon::Information, false);
            m_exitCode = SETUP_EXIT_CANCELLED;
            m_view.SetTimer(TIMER_CLOSE_OK, kCloseDelayMs);
            return;
        }
    } else {
        // Values the dialog would refuse are not installed either.
        const NkWString strRefusal = portDlg.CommandLineRefusal();
        // A non-empty refusal text means the command line holds values the dialog would not
        // accept.
        if (!strRefusal.empty()) {
            // argv[3] is logged as the IP address and argv[4] as the port number, each empty when
            // absent.
            WriteSetupLog(WSZ("Installprinter : the command line is refused : %s (IP address \"%s\", port number \"%s\")"),
                          strRefusal.c_str(), m_argv.size() > 3 ? m_argv[3].c_str() : WSZ(""),
                          m_argv.size() > 4 ? m_argv[4].c_str() : WSZ(""));
            m_exitCode = SETUP_EXIT_BAD_COMMAND_LINE;
            m_view.SetTimer(TIMER_CLOSE_OK, kCloseDelayMs);
            return;
        }
        m_bVisible = bVisible;
        m_view.Show(bVisible);
        portDlg.OnInitDialog();  // created hidden: its start-up computes the choice
    }
    // The port type is read after the dialog has run, or after its hidden start-up has computed
    // the choice.
    const int nPortType = portDlg.m_nPort_Type;
    WriteSetupLog(WSZ("Installprinter : nPortType = %d"), nPortType);
    // For a network port, the dialog's address and number are handed to AddEthernetPort. The logs
    // then show what m_ctx holds.
    if (nPortType == PORT_TYPE_NETWORK) {
        AddEthernetPort(portDlg.m_strIpAddress, portDlg.m_nPortNumber, m_ctx);
        WriteSetupLog(WSZ("Installprinter : nPortNumber = %d"), m_ctx.nPortNumber);
        WriteSetupLog(WSZ("Installprinter : strIPAddress = %s"), m_ctx.strIpAddress.c_str());
    }
    if (StopRequested()) return;
    // bShowDialog is passed as bShowMessages, so the silent and default modes show no message
    // boxes from the steps.
    const bool bDone = InstallUsingCmdPrompt(m_ctx, nPortType, bShowDialog);
    m_exitCode = CompletedExitCode();
    // InstallUsingCmdPrompt answers true on every path, so the confirmed-close timer is the one
    // set here.
    m_view.SetTimer(bDone ? TIMER_CLOSE_OK : TIMER_CLOSE_CANCEL, kCloseDelayMs);
}

void CVTXPOS_InstallerDlg::OnProgressRefresh(WPARAM nStep) {
    // Shows the text of step nStep in control 1001.
    m_progress.RefreshStep(nStep, [this](const NkWString& strText) { m_view.SetStepText(strText); });
}

void CVTXPOS_InstallerDlg::OnCloseLater() { m_view.SetTimer(TIMER_CLOSE_CANCEL, kCloseLaterMs); }

// Any other timer id is ignored.
void CVTXPOS_InstallerDlg::OnTimer(UINT_PTR nIdEvent) {
    if (nIdEvent == TIMER_CLOSE_CANCEL) CloseWith(kDialogCancel);
    if (nIdEvent == TIMER_CLOSE_OK) CloseWith(kDialogOk);
}

// Runs on the dialog thread. The mutex scope ends before the join, so that the worker can still
// take the mutex to clear its flag.
void CVTXPOS_InstallerDlg::CloseWith(int nResult) {
    {
        std::unique_lock lock(m_workerMutex);
        // The predicate returns at once for a worker that has already ended and guards against
        // spurious wake-ups.
        if (!m_workerEnded.wait_for(lock, kWorkerWait, [this] { return !m_bWorkerRunning; })) {
            // Asked to stop, the worker ends after its current step.
            WriteSetupLog(WSZ("The installation thread did not end in time; it is asked to stop."));
            m_bStop = true;
        }
    }
    // The join happens only after a stop request, and it blocks until the worker finishes its
    // step. A worker that ended in time is joined by the destructor.
    if (m_bStop && m_worker.joinable()) m_worker.join();
    m_bVisible = false;
    m_bBusy = false;
    m_view.SetBusyLook(false);
    // Ends the modal run that RunModal started, with kDialogOk or kDialogCancel.
    m_view.EndDialog(nResult);
}
