// sim_system.h - the parts of the simulated machine that the setup programs act on.
//
// Included by nk/sim.h; members of nk::sim::Machine:
//   registry   the registry as one tree of physical keys ("HKEY_LOCAL_MACHINE\SOFTWARE\..."); the
//              32-bit view of a WOW64 process is the subtree "SOFTWARE\WOW6432Node" (winreg.h).
//   services   the service control manager's services ("Spooler" with its pending states).
//   os         the running Windows: version numbers, product type, the R2 metric, WOW64, and
//              which looked-up entry points exist.
//   devices    device nodes (USB printers, serial ports) and the root node's re-enumerations.
//   printSystem the spooler's drivers, ports, monitors, print processors, forms and jobs
//              (the printers themselves and their data are in Machine::spooler).
//   folderSecurity  the access rules given to folders created with a security descriptor.
//
// Service states move with the machine clock: a start or stop request puts the service in its
// pending state for dwStartPendingMs / dwStopPendingMs, during which the check point grows by
// one every dwCheckPointMs (0: it never grows, as for a hung service); the state is worked out
// whenever a caller looks at it (Machine::SettleServices). Turning the "Spooler" service's
// state to running or away from it switches Machine::spooler on or off, so spooler calls fail
// with RPC errors while the service is not running.
//
// Every container here is guarded by the mutex of its owner; the layer's calls take it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "nk/wintypes.h"

namespace nk::sim {

// Upper-case ASCII letters; names of keys, services, drivers, ports compare this way.
std::u16string FoldName(const std::u16string& s);

// ---- registry ------------------------------------------------------------------------------
struct RegValue {
    std::u16string name;  // as written
    DWORD dwType = 0;     // REG_SZ, REG_DWORD, ...
    std::vector<BYTE> data;
};

struct RegKey {
    std::u16string name;  // as created
    bool bVolatile = false;
    std::map<std::u16string, RegValue> values;                  // folded name -> value
    std::map<std::u16string, std::unique_ptr<RegKey>> subkeys;  // folded name -> key
};

class Registry {
public:
    // A fresh registry with the hives HKEY_LOCAL_MACHINE (SOFTWARE, SYSTEM and the spooler's
    // keys below them), HKEY_CURRENT_USER, HKEY_CLASSES_ROOT and HKEY_USERS.
    Registry();
    // Paths are physical and complete: "HKEY_LOCAL_MACHINE\SOFTWARE\X" (case-insensitive).
    RegKey* Find(const std::u16string& path);
    RegKey& Create(const std::u16string& path);
    // Deletes the key; without bRecursive a key that has subkeys stays (false).
    bool Delete(const std::u16string& path, bool bRecursive);
    void SetValue(const std::u16string& path, const std::u16string& name, DWORD dwType, std::vector<BYTE> data);
    void SetString(const std::u16string& path, const std::u16string& name, const std::u16string& text);
    const RegValue* FindValue(const std::u16string& path, const std::u16string& name);
    RegKey& Root() { return m_root; }
    std::recursive_mutex& Mutex() const { return m_mutex; }

private:
    mutable std::recursive_mutex m_mutex;
    RegKey m_root;  // its subkeys are the hives
};

// Splits "A\B\\C" at backslashes, dropping empty parts.
std::vector<std::u16string> SplitRegPath(const std::u16string& path);

// ---- services ------------------------------------------------------------------------------
struct Service {
    std::u16string name;
    std::u16string displayName;
    DWORD dwState = 4;  // SERVICE_RUNNING; 1 stopped, 2 start pending, 3 stop pending
    DWORD dwWaitHint = 2000;         // reported while pending
    DWORD dwStartPendingMs = 0;      // how long a start stays pending (0xFFFFFFFF: forever)
    DWORD dwStopPendingMs = 0;       // how long a stop stays pending (0xFFFFFFFF: forever)
    DWORD dwCheckPointMs = 500;      // check point grows by one per this many ms; 0 = never
    DWORD dwExitCode = 0;            // Win32 exit code reported
    bool bAcceptsStop = true;        // false: ControlService(STOP) fails (1052)
    bool bStartFails = false;        // true: StartService fails (1053, no answer in time)
    std::vector<std::u16string> dependsOn;  // names of the services this one needs
    int64_t llPendingSinceMs = 0;    // machine clock when the pending state began
    uint32_t nStarts = 0, nStops = 0;  // requests received (for tests and the diff)
};

class ServiceManager {
public:
    ServiceManager();  // "Spooler" (running) and a few unrelated services
    Service& Add(const std::u16string& name);
    Service* Find(const std::u16string& name);
    std::vector<std::u16string> Names() const;
    // The running (or pending) services whose dependsOn names the given service.
    std::vector<Service*> ActiveDependents(const std::u16string& name);
    std::recursive_mutex& Mutex() const { return m_mutex; }
    std::vector<std::unique_ptr<Service>>& All() { return m_services; }

private:
    mutable std::recursive_mutex m_mutex;
    std::vector<std::unique_ptr<Service>> m_services;
};

// ---- the running Windows -----------------------------------------------------------------
struct OsInfo {
    DWORD dwPlatformId = 2;  // VER_PLATFORM_WIN32_NT; 1 = Windows 9x
    DWORD dwMajor = 10;
    DWORD dwMinor = 0;
    DWORD dwBuild = 19045;
    BYTE byProductType = 1;  // 1 workstation, 2 domain controller, 3 server
    WORD wServicePackMajor = 0;
    int nServerR2 = 0;       // GetSystemMetrics(SM_SERVERR2)
    bool bWow64 = true;      // the setup programs are 32-bit processes on 64-bit Windows
    // Entry points that GetProcAddress must not find although the version would have them.
    std::set<std::string> missingEntries;
    // GetVersionExW fails this many times before answering (to test the repeat).
    uint32_t nVersionQueryFailures = 0;
    // The process's token may enable the shutdown privilege.
    bool bShutdownPrivilegeHeld = true;
};

// Sets an NT version as it ships: major and minor version, the service pack, and the build
// number that version reports (NT 4 1381, 2000 2195, XP 2600, 5.2 3790, Vista 6000 + service
// pack, 7 7600 + service pack, 8 9200, 8.1 9600, 10 19045); 64-bit (bWow64) or 32-bit.
void SetWindowsVersion(OsInfo& os, DWORD dwMajor, DWORD dwMinor, WORD wServicePack, bool b64Bit);

// ---- devices -----------------------------------------------------------------------------
// A driver the Setup API lists as compatible with a device (SetupDiBuildDriverInfoList).
struct CompatibleDriver {
    std::u16string description;
    std::u16string manufacturer;
    std::u16string provider;
    bool bInstalled = false;  // the driver installed for the device
    bool bExcluded = false;   // excluded from selection: listed only with DI_FLAGSEX_ALLOWEXCLUDEDDRVS
};

struct DeviceNode {
    std::u16string instanceId;                // "USB\VID_7C12&PID_0A3E\5&1A2B3C&0&1"
    std::u16string enumerator;                // "USB", "ACPI", "ROOT", ...
    std::u16string setupClass;                // "USB", "Ports", "Printer", ...
    std::vector<std::u16string> hardwareIds;  // the first one is the most specific
    std::u16string description;
    std::u16string portName;                  // device key's "PortName" (serial ports)
    std::vector<CompatibleDriver> compatibleDrivers{};  // none by default
};

class DeviceTree {
public:
    DeviceTree();  // a root hub, COM1 and COM2
    std::vector<DeviceNode> nodes;
    std::vector<std::u16string> removed;  // instance ids removed, in order
    uint32_t nReenumerations = 0;         // re-enumerations of the root node
    std::recursive_mutex& Mutex() const { return m_mutex; }

private:
    mutable std::recursive_mutex m_mutex;
};

// ---- spooler administration --------------------------------------------------------------
struct PrinterDriver {
    std::u16string name;
    std::u16string environment = u"Windows x64";
    DWORD dwVersion = 3;
    std::u16string driverPath, dataFile, configFile, helpFile;
    std::vector<std::u16string> dependentFiles;
    std::u16string monitorName, defaultDataType;
    std::vector<std::u16string> previousNames;
    std::u16string printProcessor;  // the print processor its printers get ("" = winprint)
};

struct PortEntry {
    std::u16string name;
    std::u16string monitor;
    std::u16string description;
    DWORD dwType = 3;  // PORT_TYPE_WRITE | PORT_TYPE_READ
    std::u16string hostAddress;  // standard TCP/IP ports
    DWORD dwPortNumber = 0;
    DWORD dwProtocol = 0;
};

struct MonitorEntry {
    std::u16string name;
    std::u16string dll;
};

struct ProcessorEntry {
    std::u16string name;
    std::u16string dll;
    std::u16string environment = u"Windows x64";  // each environment has its own processors
};

struct FormEntry {
    std::u16string name;
    DWORD dwFlags = 0;     // FORM_USER 0, FORM_BUILTIN 1, FORM_PRINTER 2
    LONG cx = 0, cy = 0;   // thousandths of a millimetre
};

struct JobEntry {
    DWORD dwJobId = 0;
    std::u16string printer;
    std::u16string document;
};

class PrintSystem {
public:
    PrintSystem();  // ports COM1-COM4, LPT1, FILE:; the standard monitors; winprint; two forms
    std::vector<PrinterDriver> drivers;
    std::vector<PortEntry> ports;
    std::vector<MonitorEntry> monitors;
    std::vector<ProcessorEntry> processors;
    std::vector<FormEntry> forms;
    std::vector<JobEntry> jobs;
    DWORD dwNextJobId = 1;
    const PrinterDriver* FindDriver(const std::u16string& name) const;
    const PortEntry* FindPort(const std::u16string& name) const;
};

// ---- security ----------------------------------------------------------------------------
// An allowing access rule of a folder, as an entry of its discretionary access list.
struct AccessRule {
    std::u16string sid;       // "S-1-5-32-544"
    DWORD dwMask = 0;         // GENERIC_ALL, FILE_ADD_FILE, ... (generic rights mapped as for files)
    DWORD dwInheritance = 0;  // the entry's flags: OBJECT_INHERIT_ACE 1, CONTAINER_INHERIT_ACE 2,
                              // NO_PROPAGATE_INHERIT_ACE 4, INHERIT_ONLY_ACE 8
};

// The token a program runs with: the setup programs elevated (their manifest asks for
// administrator rights), the plug-in with the printing user's standard token when it renders
// in the application's process, as SYSTEM in the spooler.
enum class Token { ElevatedAdministrator, StandardUser, System };
// "administrator", "user", "system"
const char* TokenName(Token token);
// The group SIDs a token holds ("S-1-5-32-545", ...).
std::vector<std::u16string> TokenSids(Token token);
// The owner a token gives what it creates: Administrators for an elevated administrator, the
// printing user ("S-1-5-21-...-1001", the one standard user modelled), SYSTEM. A CREATOR OWNER
// rule ("S-1-3-0") passed down to a file or folder applies to its owner.
std::u16string TokenOwner(Token token);
// Generic rights (GENERIC_READ, ...) as they apply to files and folders.
DWORD MapGenericFileRights(DWORD dwMask);

}  // namespace nk::sim
