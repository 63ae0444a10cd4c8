// Saving, loading and comparing simulated machines.
//
// machine.json (beside the drive folders in the machine's root folder) holds everything that
// is not a disk file, readable by a person:
//   { "format": "nrpk70-machine 1",
//     "os": {"platformId": 2, "major": 10, ...}, "codePages": {"ansi": 1252, "oem": 437},
//     "localTime": "2024-03-12 14:15:30.000",
//     "registry": {"HKEY_LOCAL_MACHINE": {"keys": {"SOFTWARE": {...}}, "values": {"Name": V}}},
//     "services": [{"name": "Spooler", "state": "running", ...}],
//     "printers": [{"name": ..., "port": ..., "driver": ..., "data": {"Key": {"Value": V}}}],
//     "drivers": [...], "ports": [...], "monitors": [...], "processors": [...], "forms": [...],
//     "jobs": [...], "devices": [...], "removedDevices": [...], "folderSecurity": {...},
//     "launches": [...] }
// A value V is {"type": "REG_SZ", "text": "..."} for a well-formed string, {"type":
// "REG_MULTI_SZ", "strings": [...]}, {"type": "REG_DWORD", "number": n}, otherwise
// {"type": ..., "hex": "01 02 ..."}; every form reads back to the same bytes.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "nk/sim.h"
#include "nk/winsvc.h"

namespace nk::sim {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr const char* kFormat = "nrpk70-machine 1";
constexpr const char* kStateFile = "machine.json";

std::string U8(const std::u16string& s) { return NkToUtf8(s); }
std::u16string U16(const json& j) { return j.is_string() ? NkFromUtf8(j.get<std::string>()) : std::u16string(); }

const std::pair<DWORD, const char*> kRegTypes[] = {{REG_NONE, "REG_NONE"},         {REG_SZ, "REG_SZ"},
                                                   {REG_EXPAND_SZ, "REG_EXPAND_SZ"}, {REG_BINARY, "REG_BINARY"},
                                                   {REG_DWORD, "REG_DWORD"},       {REG_MULTI_SZ, "REG_MULTI_SZ"}};

std::string TypeName(DWORD dwType) {
    for (auto& [dw, name] : kRegTypes)
        if (dw == dwType) return name;
    return std::to_string(dwType);
}

DWORD TypeFromName(const std::string& name) {
    for (auto& [dw, text] : kRegTypes)
        if (name == text) return dw;
    return static_cast<DWORD>(std::strtoul(name.c_str(), nullptr, 10));
}

std::string Hex(const std::vector<BYTE>& data) {
    std::string s;
    char sz[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(sz, sizeof sz, i ? " %02X" : "%02X", data[i]);
        s += sz;
    }
    return s;
}

std::vector<BYTE> FromHex(const std::string& s) {
    std::vector<BYTE> data;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        data.push_back(static_cast<BYTE>(std::strtoul(s.substr(i, 2).c_str(), nullptr, 16)));
        i += 2;
    }
    return data;
}

std::u16string Utf16FromBytes(const std::vector<BYTE>& data, size_t cb) {
    std::u16string s;
    for (size_t i = 0; i + 1 < cb; i += 2) s.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return s;
}

std::vector<BYTE> BytesFromUtf16(const std::u16string& s) {
    std::vector<BYTE> data;
    for (char16_t c : s) {
        data.push_back(static_cast<BYTE>(c & 0xFF));
        data.push_back(static_cast<BYTE>(c >> 8));
    }
    return data;
}

// Splits a UTF-16 block at zeros.
std::vector<std::u16string> SplitZeros(const std::u16string& s) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == 0) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

ordered_json ValueToJson(DWORD dwType, const std::vector<BYTE>& data) {
    ordered_json j;
    j["type"] = TypeName(dwType);
    if ((dwType == REG_SZ || dwType == REG_EXPAND_SZ) && data.size() >= 2 && data.size() % 2 == 0) {
        std::u16string s = Utf16FromBytes(data, data.size());
        if (s.back() == 0 && s.find(u'\0') == s.size() - 1) {
            s.pop_back();
            j["text"] = U8(s);
            if (NkFromUtf8(U8(s)) == s) return j;
        }
    }
    if (dwType == REG_MULTI_SZ && data.size() >= 4 && data.size() % 2 == 0) {
        std::u16string s = Utf16FromBytes(data, data.size());
        if (s.size() >= 2 && s[s.size() - 1] == 0 && s[s.size() - 2] == 0) {
            s.pop_back();
            auto parts = SplitZeros(s);
            bool bClean = std::none_of(parts.begin(), parts.end(), [](auto& p) { return p.empty(); });
            if (bClean) {
                j["strings"] = ordered_json::array();
                for (auto& p : parts) j["strings"].push_back(U8(p));
                return j;
            }
        }
    }
    j.erase("text");
    if (dwType == REG_DWORD && data.size() == 4) {
        j["number"] = static_cast<uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t{data[3]} << 24));
        return j;
    }
    j["hex"] = Hex(data);
    return j;
}

std::vector<BYTE> ValueFromJson(const json& j, DWORD* pdwType) {
    *pdwType = TypeFromName(j.value("type", std::string("REG_BINARY")));
    if (j.contains("text")) {
        auto data = BytesFromUtf16(U16(j["text"]));
        data.push_back(0);
        data.push_back(0);
        return data;
    }
    if (j.contains("strings")) {
        std::vector<BYTE> data;
        for (auto& s : j["strings"]) {
            auto part = BytesFromUtf16(U16(s));
            data.insert(data.end(), part.begin(), part.end());
            data.push_back(0);
            data.push_back(0);
        }
        data.push_back(0);
        data.push_back(0);
        return data;
    }
    if (j.contains("number")) {
        uint32_t n = j["number"].get<uint32_t>();
        return {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n >> 16), static_cast<BYTE>(n >> 24)};
    }
    return FromHex(j.value("hex", std::string()));
}

ordered_json KeyToJson(const RegKey& key) {
    ordered_json j = ordered_json::object();
    if (key.bVolatile) j["volatile"] = true;
    if (!key.values.empty()) {
        ordered_json values = ordered_json::object();
        for (auto& [folded, v] : key.values) values[U8(v.name)] = ValueToJson(v.dwType, v.data);
        j["values"] = values;
    }
    if (!key.subkeys.empty()) {
        ordered_json keys = ordered_json::object();
        for (auto& [folded, sub] : key.subkeys) keys[U8(sub->name)] = KeyToJson(*sub);
        j["keys"] = keys;
    }
    return j;
}

void KeyFromJson(const json& j, RegKey& key) {
    key.bVolatile = j.value("volatile", false);
    if (j.contains("values"))
        for (auto& [name, v] : j["values"].items()) {
            RegValue value;
            value.name = NkFromUtf8(name);
            value.data = ValueFromJson(v, &value.dwType);
            key.values[FoldName(value.name)] = std::move(value);
        }
    if (j.contains("keys"))
        for (auto& [name, sub] : j["keys"].items()) {
            auto pSub = std::make_unique<RegKey>();
            pSub->name = NkFromUtf8(name);
            KeyFromJson(sub, *pSub);
            key.subkeys[FoldName(pSub->name)] = std::move(pSub);
        }
}

const char* StateName(DWORD dwState) {
    switch (dwState) {
        case SERVICE_STOPPED: return "stopped";
        case SERVICE_START_PENDING: return "start pending";
        case SERVICE_STOP_PENDING: return "stop pending";
        case SERVICE_RUNNING: return "running";
        default: return "paused";
    }
}

DWORD StateFromName(const std::string& s) {
    for (DWORD dw : {SERVICE_STOPPED, SERVICE_START_PENDING, SERVICE_STOP_PENDING, SERVICE_RUNNING})
        if (s == StateName(dw)) return dw;
    return SERVICE_STOPPED;
}

ordered_json Strings(const std::vector<std::u16string>& v) {
    ordered_json j = ordered_json::array();
    for (auto& s : v) j.push_back(U8(s));
    return j;
}

std::vector<std::u16string> Strings(const json& j) {
    std::vector<std::u16string> v;
    if (j.is_array())
        for (auto& s : j) v.push_back(U16(s));
    return v;
}

std::string TimeText(const SYSTEMTIME& st) {
    char sz[64];
    std::snprintf(sz, sizeof sz, "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond, st.wMilliseconds);
    return sz;
}

ordered_json MachineToJson(Machine& m) {
    ordered_json j;
    j["format"] = kFormat;
    j["os"] = {{"platformId", m.os.dwPlatformId},
               {"major", m.os.dwMajor},
               {"minor", m.os.dwMinor},
               {"build", m.os.dwBuild},
               {"productType", m.os.byProductType},
               {"servicePack", m.os.wServicePackMajor},
               {"serverR2", m.os.nServerR2},
               {"wow64", m.os.bWow64},
               {"missingEntries", m.os.missingEntries},
               {"shutdownPrivilege", m.os.bShutdownPrivilegeHeld}};
    j["codePages"] = {{"ansi", m.ansiCodePage.load()}, {"oem", m.oemCodePage.load()}};
    j["localTime"] = TimeText(m.clock.Local());
    j["processRunMs"] = m.processRunMs.load();
    {
        std::lock_guard lock(m.registry.Mutex());
        j["registry"] = KeyToJson(m.registry.Root())["keys"];
    }
    m.SettleServices();
    {
        std::lock_guard lock(m.services.Mutex());
        j["services"] = ordered_json::array();
        for (auto& p : m.services.All()) {
            const Service& s = *p;
            j["services"].push_back({{"name", U8(s.name)},
                                     {"displayName", U8(s.displayName)},
                                     {"state", StateName(s.dwState)},
                                     {"waitHint", s.dwWaitHint},
                                     {"startPendingMs", s.dwStartPendingMs},
                                     {"stopPendingMs", s.dwStopPendingMs},
                                     {"checkPointMs", s.dwCheckPointMs},
                                     {"exitCode", s.dwExitCode},
                                     {"acceptsStop", s.bAcceptsStop},
                                     {"startFails", s.bStartFails},
                                     {"dependsOn", Strings(s.dependsOn)}});
        }
    }
    {
        std::lock_guard lock(m.spooler.Mutex());
        j["spoolerRunning"] = m.spooler.IsRunning();
        j["printers"] = ordered_json::array();
        for (auto& name : m.spooler.PrinterNames()) {
            Printer* p = m.spooler.FindPrinter(name);
            ordered_json data = ordered_json::object();
            for (auto& [key, values] : p->data) {
                ordered_json jv = ordered_json::object();
                for (auto& [value, v] : values) jv[U8(value)] = ValueToJson(v.dwType, v.data);
                data[U8(key)] = jv;
            }
            j["printers"].push_back({{"name", U8(p->name)},
                                     {"port", U8(p->portName)},
                                     {"driver", U8(p->driverName)},
                                     {"printProcessor", U8(p->printProcessor)},
                                     {"datatype", U8(p->datatype)},
                                     {"grantedAccess", p->dwGrantedAccess},
                                     {"data", data}});
        }
        const PrintSystem& ps = m.printSystem;
        j["drivers"] = ordered_json::array();
        for (auto& d : ps.drivers)
            j["drivers"].push_back({{"name", U8(d.name)},
                                    {"environment", U8(d.environment)},
                                    {"version", d.dwVersion},
                                    {"driverPath", U8(d.driverPath)},
                                    {"dataFile", U8(d.dataFile)},
                                    {"configFile", U8(d.configFile)},
                                    {"helpFile", U8(d.helpFile)},
                                    {"dependentFiles", Strings(d.dependentFiles)},
                                    {"monitorName", U8(d.monitorName)},
                                    {"defaultDataType", U8(d.defaultDataType)},
                                    {"previousNames", Strings(d.previousNames)},
                                    {"printProcessor", U8(d.printProcessor)}});
        j["ports"] = ordered_json::array();
        for (auto& p : ps.ports)
            j["ports"].push_back({{"name", U8(p.name)},
                                  {"monitor", U8(p.monitor)},
                                  {"description", U8(p.description)},
                                  {"type", p.dwType},
                                  {"hostAddress", U8(p.hostAddress)},
                                  {"portNumber", p.dwPortNumber},
                                  {"protocol", p.dwProtocol}});
        j["monitors"] = ordered_json::array();
        for (auto& mon : ps.monitors) j["monitors"].push_back({{"name", U8(mon.name)}, {"dll", U8(mon.dll)}});
        j["processors"] = ordered_json::array();
        for (auto& pp : ps.processors) j["processors"].push_back({{"name", U8(pp.name)}, {"dll", U8(pp.dll)}});
        j["forms"] = ordered_json::array();
        for (auto& f : ps.forms)
            j["forms"].push_back({{"name", U8(f.name)}, {"flags", f.dwFlags}, {"cx", f.cx}, {"cy", f.cy}});
        j["jobs"] = ordered_json::array();
        for (auto& job : ps.jobs)
            j["jobs"].push_back({{"id", job.dwJobId}, {"printer", U8(job.printer)}, {"document", U8(job.document)}});
        j["nextJobId"] = ps.dwNextJobId;
    }
    {
        std::lock_guard lock(m.devices.Mutex());
        j["devices"] = ordered_json::array();
        for (auto& d : m.devices.nodes)
            j["devices"].push_back({{"instanceId", U8(d.instanceId)},
                                    {"enumerator", U8(d.enumerator)},
                                    {"class", U8(d.setupClass)},
                                    {"hardwareIds", Strings(d.hardwareIds)},
                                    {"description", U8(d.description)},
                                    {"portName", U8(d.portName)}});
        j["removedDevices"] = Strings(m.devices.removed);
        j["reenumerations"] = m.devices.nReenumerations;
    }
    j["folderSecurity"] = ordered_json::object();
    for (auto& [path, rules] : m.FolderSecurity()) {
        ordered_json jr = ordered_json::array();
        for (auto& r : rules)
            jr.push_back({{"sid", U8(r.sid)}, {"mask", r.dwMask}, {"inheritance", r.dwInheritance}});
        j["folderSecurity"][U8(path)] = jr;
    }
    j["launches"] = ordered_json::array();
    for (auto& l : m.Launches())
        j["launches"].push_back({{"kind", l.kind},
                                 {"operation", U8(l.operation)},
                                 {"file", U8(l.file)},
                                 {"parameters", U8(l.parameters)},
                                 {"directory", U8(l.directory)},
                                 {"show", l.nShowCmd}});
    return j;
}

void MachineFromJson(const json& j, Machine& m) {
    if (j.contains("os")) {
        const json& o = j["os"];
        m.os.dwPlatformId = o.value("platformId", m.os.dwPlatformId);
        m.os.dwMajor = o.value("major", m.os.dwMajor);
        m.os.dwMinor = o.value("minor", m.os.dwMinor);
        m.os.dwBuild = o.value("build", m.os.dwBuild);
        m.os.byProductType = o.value("productType", m.os.byProductType);
        m.os.wServicePackMajor = o.value("servicePack", m.os.wServicePackMajor);
        m.os.nServerR2 = o.value("serverR2", m.os.nServerR2);
        m.os.bWow64 = o.value("wow64", m.os.bWow64);
        if (o.contains("missingEntries")) m.os.missingEntries = o["missingEntries"].get<std::set<std::string>>();
        m.os.bShutdownPrivilegeHeld = o.value("shutdownPrivilege", m.os.bShutdownPrivilegeHeld);
    }
    if (j.contains("codePages")) {
        m.ansiCodePage = j["codePages"].value("ansi", 1252u);
        m.oemCodePage = j["codePages"].value("oem", 437u);
    }
    if (j.contains("localTime")) {
        SYSTEMTIME st{};
        unsigned y, mo, d, h, mi, s, ms;
        if (std::sscanf(j["localTime"].get<std::string>().c_str(), "%u-%u-%u %u:%u:%u.%u", &y, &mo, &d, &h, &mi, &s,
                        &ms) == 7) {
            st = SYSTEMTIME{static_cast<WORD>(y), static_cast<WORD>(mo), 0, static_cast<WORD>(d),
                            static_cast<WORD>(h), static_cast<WORD>(mi), static_cast<WORD>(s), static_cast<WORD>(ms)};
            m.clock.SetLocal(st);
        }
    }
    m.processRunMs = j.value("processRunMs", 0u);
    if (j.contains("registry")) {
        std::lock_guard lock(m.registry.Mutex());
        m.registry.Root() = RegKey{};
        KeyFromJson(json{{"keys", j["registry"]}}, m.registry.Root());
    }
    if (j.contains("services")) {
        std::lock_guard lock(m.services.Mutex());
        m.services.All().clear();
        for (auto& js : j["services"]) {
            Service& s = m.services.Add(U16(js["name"]));
            s.displayName = U16(js.value("displayName", json()));
            s.dwState = StateFromName(js.value("state", std::string("stopped")));
            s.dwWaitHint = js.value("waitHint", s.dwWaitHint);
            s.dwStartPendingMs = js.value("startPendingMs", s.dwStartPendingMs);
            s.dwStopPendingMs = js.value("stopPendingMs", s.dwStopPendingMs);
            s.dwCheckPointMs = js.value("checkPointMs", s.dwCheckPointMs);
            s.dwExitCode = js.value("exitCode", s.dwExitCode);
            s.bAcceptsStop = js.value("acceptsStop", true);
            s.bStartFails = js.value("startFails", false);
            s.dependsOn = Strings(js.value("dependsOn", json::array()));
            // A pending state saved by one run starts over in the next.
            s.llPendingSinceMs = static_cast<int64_t>(m.clock.UtcFileTime() / 10000);
        }
    }
    std::lock_guard lock(m.spooler.Mutex());
    if (j.contains("printers")) {
        for (auto& name : m.spooler.PrinterNames()) m.spooler.RemovePrinter(name);
        for (auto& jp : j["printers"]) {
            Printer& p = m.spooler.AddPrinter(U16(jp["name"]));
            p.portName = U16(jp.value("port", json()));
            p.driverName = U16(jp.value("driver", json()));
            p.printProcessor = U16(jp.value("printProcessor", json()));
            p.datatype = U16(jp.value("datatype", json()));
            p.dwGrantedAccess = jp.value("grantedAccess", static_cast<DWORD>(PRINTER_ALL_ACCESS));
            if (jp.contains("data"))
                for (auto& [key, values] : jp["data"].items())
                    for (auto& [value, v] : values.items()) {
                        DWORD dwType = 0;
                        auto data = ValueFromJson(v, &dwType);
                        p.SetData(NkFromUtf8(key), NkFromUtf8(value), dwType, std::move(data));
                    }
        }
    }
    m.spooler.SetRunning(j.value("spoolerRunning", true));
    PrintSystem& ps = m.printSystem;
    if (j.contains("drivers")) {
        ps.drivers.clear();
        for (auto& jd : j["drivers"])
            ps.drivers.push_back(PrinterDriver{U16(jd["name"]), U16(jd["environment"]), jd.value("version", 3u),
                                               U16(jd["driverPath"]), U16(jd["dataFile"]), U16(jd["configFile"]),
                                               U16(jd["helpFile"]), Strings(jd["dependentFiles"]),
                                               U16(jd["monitorName"]), U16(jd["defaultDataType"]),
                                               Strings(jd["previousNames"]), U16(jd.value("printProcessor", json()))});
    }
    if (j.contains("ports")) {
        ps.ports.clear();
        for (auto& jp : j["ports"])
            ps.ports.push_back(PortEntry{U16(jp["name"]), U16(jp["monitor"]), U16(jp["description"]),
                                         jp.value("type", 3u), U16(jp["hostAddress"]), jp.value("portNumber", 0u),
                                         jp.value("protocol", 0u)});
    }
    if (j.contains("monitors")) {
        ps.monitors.clear();
        for (auto& jm : j["monitors"]) ps.monitors.push_back(MonitorEntry{U16(jm["name"]), U16(jm["dll"])});
    }
    if (j.contains("processors")) {
        ps.processors.clear();
        for (auto& jp : j["processors"]) ps.processors.push_back(ProcessorEntry{U16(jp["name"]), U16(jp["dll"])});
    }
    if (j.contains("forms")) {
        ps.forms.clear();
        for (auto& jf : j["forms"])
            ps.forms.push_back(FormEntry{U16(jf["name"]), jf.value("flags", 0u), jf.value("cx", 0), jf.value("cy", 0)});
    }
    if (j.contains("jobs")) {
        ps.jobs.clear();
        for (auto& jj : j["jobs"])
            ps.jobs.push_back(JobEntry{jj.value("id", 0u), U16(jj["printer"]), U16(jj["document"])});
    }
    ps.dwNextJobId = j.value("nextJobId", ps.dwNextJobId);
    if (j.contains("devices")) {
        std::lock_guard devLock(m.devices.Mutex());
        m.devices.nodes.clear();
        for (auto& jd : j["devices"])
            m.devices.nodes.push_back(DeviceNode{U16(jd["instanceId"]), U16(jd["enumerator"]), U16(jd["class"]),
                                                 Strings(jd["hardwareIds"]), U16(jd["description"]),
                                                 U16(jd["portName"])});
        m.devices.removed = Strings(j.value("removedDevices", json::array()));
        m.devices.nReenumerations = j.value("reenumerations", 0u);
    }
    if (j.contains("folderSecurity"))
        for (auto& [path, rules] : j["folderSecurity"].items()) {
            std::vector<AccessRule> v;
            for (auto& r : rules) v.push_back(AccessRule{U16(r["sid"]), r.value("mask", 0u), r.value("inheritance", 0u)});
            m.SetFolderSecurity(NkFromUtf8(path), std::move(v));
        }
    if (j.contains("launches"))
        for (auto& jl : j["launches"])
            m.RecordLaunch(Launch{jl.value("kind", std::string()), U16(jl["operation"]), U16(jl["file"]),
                                  U16(jl["parameters"]), U16(jl["directory"]), jl.value("show", 0)});
}

// ---- comparison -------------------------------------------------------------------------------------
std::string ValueText(DWORD dwType, const std::vector<BYTE>& data) {
    ordered_json j = ValueToJson(dwType, data);
    j.erase("type");
    std::string body = j.begin()->is_string() ? j.begin()->get<std::string>() : j.begin()->dump();
    return TypeName(dwType) + " " + body;
}

void DescribeKey(const RegKey& key, const std::string& path, std::map<std::string, std::string>& out) {
    out["registry " + path] = key.bVolatile ? "key (volatile)" : "key";
    for (auto& [folded, v] : key.values) out["registry " + path + " : " + U8(v.name)] = ValueText(v.dwType, v.data);
    for (auto& [folded, sub] : key.subkeys) DescribeKey(*sub, path + "\\" + U8(sub->name), out);
}

uint64_t Fnv1a(const std::vector<BYTE>& data) {
    uint64_t h = 1469598103934665603ull;
    for (BYTE b : data) h = (h ^ b) * 1099511628211ull;
    return h;
}

// Every item of the machine as "area item" -> description.
std::map<std::string, std::string> Describe(Machine& m) {
    std::map<std::string, std::string> out;
    ordered_json j = MachineToJson(m);
    for (auto& [name, v] : j["os"].items()) out["os " + name] = v.dump();
    for (auto& [name, v] : j["codePages"].items()) out["code page " + name] = v.dump();
    {
        std::lock_guard lock(m.registry.Mutex());
        for (auto& [folded, hive] : m.registry.Root().subkeys) DescribeKey(*hive, U8(hive->name), out);
    }
    for (auto& s : j["services"]) {
        std::string name = s["name"];
        out["service " + name] = "state " + s["state"].get<std::string>();
    }
    out["spooler"] = j["spoolerRunning"].get<bool>() ? "answering" : "not answering";
    for (auto& p : j["printers"]) {
        std::string name = p["name"];
        out["printer " + name] = "port " + p["port"].get<std::string>() + ", driver " + p["driver"].get<std::string>() +
                                 ", processor " + p["printProcessor"].get<std::string>();
        for (auto& [key, values] : p["data"].items())
            for (auto& [value, v] : values.items()) {
                DWORD dwType = 0;
                auto data = ValueFromJson(v, &dwType);
                out["printer " + name + " data " + key + " : " + value] = ValueText(dwType, data);
            }
    }
    for (auto& d : j["drivers"]) {
        std::string item = "driver " + d["name"].get<std::string>() + " (" + d["environment"].get<std::string>() +
                           ", version " + std::to_string(d["version"].get<DWORD>()) + ")";
        ordered_json rest = d;
        for (auto k : {"name", "environment", "version"}) rest.erase(k);
        out[item] = rest.dump();
    }
    for (auto& p : j["ports"]) {
        ordered_json rest = p;
        rest.erase("name");
        out["port " + p["name"].get<std::string>()] = rest.dump();
    }
    for (auto& mon : j["monitors"]) out["monitor " + mon["name"].get<std::string>()] = mon["dll"];
    for (auto& pp : j["processors"]) out["print processor " + pp["name"].get<std::string>()] = pp["dll"];
    for (auto& f : j["forms"]) {
        ordered_json rest = f;
        rest.erase("name");
        out["form " + f["name"].get<std::string>()] = rest.dump();
    }
    for (auto& job : j["jobs"])
        out["job " + std::to_string(job["id"].get<DWORD>()) + " on " + job["printer"].get<std::string>()] =
            job["document"];
    for (auto& d : j["devices"]) {
        ordered_json rest = d;
        rest.erase("instanceId");
        out["device " + d["instanceId"].get<std::string>()] = rest.dump();
    }
    out["device re-enumerations"] = j["reenumerations"].dump();
    for (auto& [path, rules] : j["folderSecurity"].items()) out["security " + path] = rules.dump();
    // Disk files and folders of every drive, as Windows paths.
    std::error_code ec;
    for (auto& drive : fs::directory_iterator(m.RootDir(), ec)) {
        std::string letter = drive.path().filename().string();
        if (!drive.is_directory() || letter.size() != 1) continue;
        std::string prefix = std::string(1, static_cast<char>(std::toupper(letter[0]))) + ":";
        for (auto it = fs::recursive_directory_iterator(drive.path(), ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::string rel = fs::relative(it->path(), drive.path(), ec).string();
            std::replace(rel.begin(), rel.end(), '/', '\\');
            std::string item = prefix + "\\" + rel;
            if (it->is_directory()) {
                out["folder " + item] = "folder";
            } else {
                auto data = ReadHostFile(it->path());
                char sz[64];
                std::snprintf(sz, sizeof sz, "%zu bytes, fnv %016llx", data.size(),
                              static_cast<unsigned long long>(Fnv1a(data)));
                out["file " + item] = sz;
            }
        }
    }
    return out;
}

}  // namespace

bool Machine::Save(std::string* pError) {
    fs::path file = m_rootDir / kStateFile;
    fs::path temp = m_rootDir / (std::string(kStateFile) + ".new");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << MachineToJson(*this).dump(1) << "\n";
        if (!out) {
            if (pError) *pError = "cannot write " + temp.string();
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, file, ec);
    if (ec && pError) *pError = "cannot replace " + file.string() + ": " + ec.message();
    return !ec;
}

bool Machine::Load(std::string* pError) {
    fs::path file = m_rootDir / kStateFile;
    std::error_code ec;
    if (!fs::exists(file, ec)) return true;  // a fresh machine
    std::ifstream in(file, std::ios::binary);
    json j = json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        if (pError) *pError = file.string() + " is not a JSON object";
        return false;
    }
    if (j.value("format", std::string()) != kFormat) {
        if (pError) *pError = file.string() + ": unknown format (expected \"" + kFormat + "\")";
        return false;
    }
    try {
        MachineFromJson(j, *this);
    } catch (const json::exception& e) {
        if (pError) *pError = file.string() + ": " + e.what();
        return false;
    }
    return true;
}

std::vector<std::string> DiffMachines(Machine& before, Machine& after) {
    auto a = Describe(before);
    auto b = Describe(after);
    std::vector<std::string> lines;
    for (auto& [item, text] : a) {
        auto it = b.find(item);
        if (it == b.end())
            lines.push_back("- " + item + " = " + text);
        else if (it->second != text)
            lines.push_back("~ " + item + " = " + text + " -> " + it->second);
    }
    for (auto& [item, text] : b)
        if (!a.count(item)) lines.push_back("+ " + item + " = " + text);
    std::sort(lines.begin(), lines.end(), [](const std::string& x, const std::string& y) {
        return x.substr(2) < y.substr(2) || (x.substr(2) == y.substr(2) && x < y);
    });
    return lines;
}

}  // namespace nk::sim
