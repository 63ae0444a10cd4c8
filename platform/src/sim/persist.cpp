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
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "nk/sim.h"
#include "nk/winsvc.h"

namespace nk::sim {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr const char* kFormat = "nrpk70-machine 1";
// The file is read only when its "format" member is a string equal to this text. ApplyStateText
// refuses any other value, or a missing one, before it reads a field.
constexpr const char* kStateFile = "machine.json";
// Held (flock) while a program of a shared machine reads or writes kStateFile.
constexpr const char* kLockFile = "machine.lock";

// Shorthand for UTF-16 to UTF-8, used for every name and text written to the JSON.
std::string U8(const std::u16string& s) { return NkToUtf8(s); }

// The same table serves both directions, so each listed type saves and loads by its name. A type
// missing from the table is written as its decimal number instead.
const std::pair<DWORD, const char*> kRegTypes[] = {{REG_NONE, "REG_NONE"},         {REG_SZ, "REG_SZ"},
                                                   {REG_EXPAND_SZ, "REG_EXPAND_SZ"}, {REG_BINARY, "REG_BINARY"},
                                                   {REG_DWORD, "REG_DWORD"},       {REG_MULTI_SZ, "REG_MULTI_SZ"}};

// Looks the type up in kRegTypes and falls back to decimal. A type of 42, which is not in the
// table, becomes "42", and TypeFromName reads "42" back as 42.
std::string TypeName(DWORD dwType) {
    for (auto& [dw, name] : kRegTypes)
        if (dw == dwType) return name;
    return std::to_string(dwType);
}

// Inverse of TypeName. A name that is neither listed nor numeric gives 0 from strtoul.
DWORD TypeFromName(const std::string& name) {
    for (auto& [dw, text] : kRegTypes)
        if (name == text) return dw;
    return static_cast<DWORD>(std::strtoul(name.c_str(), nullptr, 10));
}

// Two uppercase hex digits per byte, separated by single spaces, with no space at either end.
// {0x01, 0xAB} gives "01 AB", and no bytes gives "". The buffer of 4 holds a space, two digits and
// the terminator.
std::string Hex(const std::vector<BYTE>& data) {
    std::string s;
    char sz[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(sz, sizeof sz, i ? " %02X" : "%02X", data[i]);
        s += sz;
    }
    return s;
}

// Inverse of Hex. Spaces are skipped and every other position starts a two-character byte, so "01
// AB" gives {0x01, 0xAB}.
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

// Reads the first cb bytes as little-endian 16-bit units, and a last odd byte is dropped. {0x41,
// 0x00, 0x42, 0x00} gives u"AB".
std::u16string Utf16FromBytes(const std::vector<BYTE>& data, size_t cb) {
    std::u16string s;
    for (size_t i = 0; i + 1 < cb; i += 2) s.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return s;
}

// Inverse of Utf16FromBytes: low byte first, two bytes per unit, with no terminator added.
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
    // Text after the last zero is not returned, so callers pass a block that ends in a zero.
    // u"a\0b\0" gives {"a", "b"}, and two zeros in a row give an empty part.
    std::vector<std::u16string> parts;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == 0) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

// Picks the most readable form that still reads back through ValueFromJson to the same bytes. It
// tries text, then strings, then number, and falls back to hex.
ordered_json ValueToJson(DWORD dwType, const std::vector<BYTE>& data) {
    ordered_json j;
    j["type"] = TypeName(dwType);
    // A string needs an even byte count and at least one unit, the terminator.
    if ((dwType == REG_SZ || dwType == REG_EXPAND_SZ) && data.size() >= 2 && data.size() % 2 == 0) {
        std::u16string s = Utf16FromBytes(data, data.size());
        // Exactly one zero unit is allowed, and it must be the last. The bytes 41 00 00 00 give
        // u"A\0" and the text "A". An embedded zero sends the value on to hex.
        if (s.back() == 0 && s.find(u'\0') == s.size() - 1) {
            s.pop_back();
            j["text"] = U8(s);
            // The text form is kept only when converting to UTF-8 and back gives the same UTF-16.
            // Otherwise control falls through with "text" still set, and the erase below removes
            // it.
            if (NkFromUtf8(U8(s)) == s) return j;
        }
    }
    // At least four bytes are needed, because a list ends in two zero units.
    if (dwType == REG_MULTI_SZ && data.size() >= 4 && data.size() % 2 == 0) {
        std::u16string s = Utf16FromBytes(data, data.size());
        // Drops one of the two final zeros so that each string ends in one zero for SplitZeros.
        // u"a\0b\0\0" becomes u"a\0b\0" and then {"a", "b"}.
        if (s.size() >= 2 && s[s.size() - 1] == 0 && s[s.size() - 2] == 0) {
            s.pop_back();
            auto parts = SplitZeros(s);
            // An empty part cannot be written as "strings": ValueFromJson would emit its zero,
            // which reads as the list's end. So an empty list (bytes 00 00 00 00 give one empty
            // part) or an inner double zero goes to hex.
            bool bClean = std::none_of(parts.begin(), parts.end(), [](auto& p) { return p.empty(); });
            if (bClean) {
                j["strings"] = ordered_json::array();
                for (auto& p : parts) j["strings"].push_back(U8(p));
                return j;
            }
        }
    }
    // Removes the "text" left behind when the UTF-8 round trip failed above.
    j.erase("text");
    if (dwType == REG_DWORD && data.size() == 4) {
        // Little-endian, with the top byte shifted as uint32_t so that a byte of 0x80 or more does
        // not overflow int. 01 02 00 00 gives 513.
        j["number"] = static_cast<uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t{data[3]} << 24));
        return j;
    }
    // REG_BINARY, a REG_DWORD that is not four bytes, and any string that failed the checks above
    // all end here.
    j["hex"] = Hex(data);
    return j;
}

// ---- reading machine.json ---------------------------------------------------------------------
// Every field is read through these: a field of the wrong type, a number that is not whole or
// does not fit its field, or a missing name throws LoadError naming the field by its path
// ("printers[0].name"), so that a damaged file is refused with that message and never read
// into garbage. Optional fields that are absent keep the machine's default.
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The registry's own limit of nested keys; deeper trees in the file are damaged.
constexpr size_t kMaxKeyDepth = 512;

// Builds the path used in LoadError messages. Field("", "os") is "os", Field("os", "major") is
// "os.major", and Item("printers", 0) is "printers[0]".
std::string Field(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }
std::string Item(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Produces a message such as "printers[0].name" is missing, with the path in quotes.
// ApplyStateText puts the file name in front of it.
[[noreturn]] void Damaged(const std::string& path, const std::string& what) {
    throw LoadError("\"" + path + "\" " + what);
}

// Returns its argument unchanged so that a check can sit inside an expression, as in Object(*p,
// path).items().
const json& Object(const json& j, const std::string& path) {
    if (!j.is_object()) Damaged(path, "is not an object");
    return j;
}

const json& Array(const json& j, const std::string& path) {
    if (!j.is_array()) Damaged(path, "is not an array");
    return j;
}

// The member, or nullptr when absent.
const json* Find(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// A non-string throws; a string is converted from UTF-8 to UTF-16.
std::u16string Text(const json& j, const std::string& path) {
    if (!j.is_string()) Damaged(path, "is not a string");
    return NkFromUtf8(j.get<std::string>());
}

// An absent key gives def, which is empty unless the caller passes another default. A present key
// must hold a string.
std::u16string Text(const json& obj, const char* key, const std::string& path, const std::u16string& def = {}) {
    const json* p = Find(obj, key);
    return p ? Text(*p, Field(path, key)) : def;
}

// Unlike other text fields, "name" must be present, and the element must be an object. The path in
// the error names the element, for example "services[3].name".
std::u16string Name(const json& obj, const std::string& path) {
    if (!Find(Object(obj, path), "name")) Damaged(Field(path, "name"), "is missing");
    return Text(obj, "name", path);
}

// A whole number that fits T (floats, also 1.0, are refused: the file never holds them).
template <typename T>
T Number(const json& j, const std::string& path) {
    // Unsigned JSON numbers are checked only against T's maximum. For a LONG field, 3000000000 is
    // out of range.
    if (j.is_number_unsigned()) {
        const auto n = j.get<uint64_t>();
        if (n <= static_cast<uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
    } else if (j.is_number_integer()) {
        const auto n = j.get<int64_t>();
        if (n >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
            (n < 0 || static_cast<uint64_t>(n) <= static_cast<uint64_t>(std::numeric_limits<T>::max())))
            return static_cast<T>(n);
    } else {
        // Floats, strings, booleans, null and objects all end here; the two range failures fall
        // through to "is out of range".
        Damaged(path, "is not a whole number");
    }
    Damaged(path, "is out of range");
}

// An absent key gives def, and a present one must fit. When no type is given, T is taken from def,
// so Number(o, "major", "os", m.os.dwMajor) reads into the type of dwMajor.
template <typename T>
T Number(const json& obj, const char* key, const std::string& path, T def) {
    const json* p = Find(obj, key);
    return p ? Number<T>(*p, Field(path, key)) : def;
}

// Only JSON true or false is accepted; 1 or "true" throws.
bool Flag(const json& obj, const char* key, const std::string& path, bool def) {
    const json* p = Find(obj, key);
    if (!p) return def;
    if (!p->is_boolean()) Damaged(Field(path, key), "is not true or false");
    return p->get<bool>();
}

// An absent key gives an empty list. Each element must be a string, and errors are named like
// "os.missingEntries[2]".
std::vector<std::u16string> Texts(const json& obj, const char* key, const std::string& path) {
    std::vector<std::u16string> v;
    const json* p = Find(obj, key);
    if (!p) return v;
    const std::string list = Field(path, key);
    for (size_t i = 0; i < Array(*p, list).size(); ++i) v.push_back(Text((*p)[i], Item(list, i)));
    return v;
}

// Calls read(element, path) for each element of the array obj[key], when present.
template <typename Read>
void Each(const json& obj, const char* key, const std::string& path, Read read) {
    // A present member that is not an array throws before read is called for any element.
    const json* p = Find(obj, key);
    if (!p) return;
    const std::string list = Field(path, key);
    for (size_t i = 0; i < Array(*p, list).size(); ++i) read((*p)[i], Item(list, i));
}

// Inverse of ValueToJson. A missing "type" means REG_BINARY. The form is taken from the first
// member found, in the order "text", "strings", "number", "hex".
std::vector<BYTE> ValueFromJson(const json& j, DWORD* pdwType, const std::string& path) {
    Object(j, path);
    const json* pType = Find(j, "type");
    if (pType && !pType->is_string()) Damaged(Field(path, "type"), "is not a string");
    *pdwType = TypeFromName(pType ? pType->get<std::string>() : std::string("REG_BINARY"));
    if (Find(j, "text")) {
        // Puts back the terminating zero unit that ValueToJson removed: "A" becomes 41 00 00 00.
        auto data = BytesFromUtf16(Text(j, "text", path));
        data.push_back(0);
        data.push_back(0);
        return data;
    }
    if (Find(j, "strings")) {
        // Each string gets its own zero unit and the list gets one more. ["a","b"] gives 61 00 00
        // 00 62 00 00 00 00 00, and an empty list gives 00 00.
        std::vector<BYTE> data;
        for (auto& s : Texts(j, "strings", path)) {
            auto part = BytesFromUtf16(s);
            data.insert(data.end(), part.begin(), part.end());
            data.push_back(0);
            data.push_back(0);
        }
        data.push_back(0);
        data.push_back(0);
        return data;
    }
    if (Find(j, "number")) {
        // The number must fit 32 bits and is stored little-endian, so 513 gives 01 02 00 00.
        const uint32_t n = Number<uint32_t>(j, "number", path, 0);
        return {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n >> 16), static_cast<BYTE>(n >> 24)};
    }
    // A value with no form member at all reads "hex" as empty text and so gives no bytes.
    return FromHex(NkToUtf8(Text(j, "hex", path)));
}

// Saves a key as nested objects under the original names, not the folded map keys. "volatile"
// appears only when true, and empty "values" or "keys" members are left out, so a bare key is {}.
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

// nDepth counts from 1 for a hive, and the depth is checked before anything at that level is read.
// Values and subkeys are stored under FoldName of their names, so of two names in the file that
// fold alike only one is kept.
void KeyFromJson(const json& j, RegKey& key, const std::string& path, size_t nDepth) {
    if (nDepth > kMaxKeyDepth) Damaged(path, "nests keys deeper than the registry's " + std::to_string(kMaxKeyDepth));
    Object(j, path);
    key.bVolatile = Flag(j, "volatile", path, false);
    if (const json* p = Find(j, "values"))
        for (auto& [name, v] : Object(*p, Field(path, "values")).items()) {
            RegValue value;
            value.name = NkFromUtf8(name);
            value.data = ValueFromJson(v, &value.dwType, Field(Field(path, "values"), name));
            key.values[FoldName(value.name)] = std::move(value);
        }
    if (const json* p = Find(j, "keys"))
        for (auto& [name, sub] : Object(*p, Field(path, "keys")).items()) {
            auto pSub = std::make_unique<RegKey>();
            pSub->name = NkFromUtf8(name);
            KeyFromJson(sub, *pSub, Field(Field(path, "keys"), name), nDepth + 1);
            key.subkeys[FoldName(pSub->name)] = std::move(pSub);
        }
}

// Four states have names of their own. Every other state, paused among them, is written as
// "paused".
const char* StateName(DWORD dwState) {
    switch (dwState) {
        case SERVICE_STOPPED: return "stopped";
        case SERVICE_START_PENDING: return "start pending";
        case SERVICE_STOP_PENDING: return "stop pending";
        case SERVICE_RUNNING: return "running";
        default: return "paused";
    }
}

// Matches against the four names StateName gives to those states. Any other text, "paused" among
// them, loads as stopped.
DWORD StateFromName(const std::string& s) {
    for (DWORD dw : {SERVICE_STOPPED, SERVICE_START_PENDING, SERVICE_STOP_PENDING, SERVICE_RUNNING})
        if (s == StateName(dw)) return dw;
    return SERVICE_STOPPED;
}

// A list of UTF-16 strings as a JSON array of UTF-8 strings.
ordered_json Strings(const std::vector<std::u16string>& v) {
    ordered_json j = ordered_json::array();
    for (auto& s : v) j.push_back(U8(s));
    return j;
}


// Zero-padded fields in the fixed layout that TimeFromText parses back.
std::string TimeText(const SYSTEMTIME& st) {
    char sz[64];
    std::snprintf(sz, sizeof sz, "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond, st.wMilliseconds);
    return sz;
}

// Builds the full state in a fixed member order. Each area is read under its own mutex, taken one
// at a time. The machine is non-const because reading locks its parts and settles its services
// first.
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
    // The code pages are atomics, and they are loaded once each for the snapshot.
    j["codePages"] = {{"ansi", m.ansiCodePage.load()}, {"oem", m.oemCodePage.load()}};
    j["localTime"] = TimeText(m.clock.Local());
    j["processRunMs"] = m.processRunMs.load();
    {
        std::lock_guard lock(m.registry.Mutex());
        // Only the root's subkeys are saved: "registry" maps hive names straight to their key
        // objects.
        j["registry"] = KeyToJson(m.registry.Root())["keys"];
    }
    // Called before the services' own lock is taken below.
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
        // The printers and the print system's lists are all read under this one spooler lock.
        std::lock_guard lock(m.spooler.Mutex());
        j["spoolerRunning"] = m.spooler.IsRunning();
        j["printers"] = ordered_json::array();
        for (auto& name : m.spooler.PrinterNames()) {
            Printer* p = m.spooler.FindPrinter(name);
            ordered_json data = ordered_json::object();
            // Printer data nests as key name, then value name, then the same value form the
            // registry uses.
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
        for (auto& pp : ps.processors)
            j["processors"].push_back(
                {{"name", U8(pp.name)}, {"dll", U8(pp.dll)}, {"environment", U8(pp.environment)}});
        j["forms"] = ordered_json::array();
        for (auto& f : ps.forms)
            j["forms"].push_back({{"name", U8(f.name)}, {"flags", f.dwFlags}, {"cx", f.cx}, {"cy", f.cy}});
        j["jobs"] = ordered_json::array();
        for (auto& job : ps.jobs)
            j["jobs"].push_back({{"id", job.dwJobId}, {"printer", U8(job.printer)}, {"document", U8(job.document)}});
        // Saved so that job ids go on from where this machine left them.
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
        // The removed device ids and the count are read under the devices lock along with the
        // nodes.
        j["removedDevices"] = Strings(m.devices.removed);
        j["reenumerations"] = m.devices.nReenumerations;
    }
    // Keyed by folder path; each path maps to an array of its rules.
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

// A local time "YYYY-MM-DD hh:mm:ss.mmm" within what SYSTEMTIME holds.
SYSTEMTIME TimeFromText(const std::u16string& text, const std::string& path) {
    // Years 1601 to 30827 are accepted. The day is only checked to be 1 to 31, not against its
    // month, and text after the milliseconds is ignored by sscanf.
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    const std::string s = NkToUtf8(text);
    if (std::sscanf(s.c_str(), "%u-%u-%u %u:%u:%u.%u", &y, &mo, &d, &h, &mi, &sec, &ms) != 7 || y < 1601 ||
        y > 30827 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59 || ms > 999)
        Damaged(path, "is not a time \"YYYY-MM-DD hh:mm:ss.mmm\"");
    // Filled in the well-known SYSTEMTIME field order. The day of the week, the third field, is
    // left 0.
    return SYSTEMTIME{static_cast<WORD>(y), static_cast<WORD>(mo), 0, static_cast<WORD>(d),
                      static_cast<WORD>(h),  static_cast<WORD>(mi), static_cast<WORD>(sec), static_cast<WORD>(ms)};
}

// Each top-level member is read only when present, so an absent member leaves that part of the
// machine as it was. A present list replaces the old one whole.
void MachineFromJson(const json& j, Machine& m) {
    if (const json* p = Find(j, "os")) {
        const json& o = Object(*p, "os");
        // The current values serve as defaults, so a field absent from "os" keeps the machine's
        // setting.
        m.os.dwPlatformId = Number(o, "platformId", "os", m.os.dwPlatformId);
        m.os.dwMajor = Number(o, "major", "os", m.os.dwMajor);
        m.os.dwMinor = Number(o, "minor", "os", m.os.dwMinor);
        m.os.dwBuild = Number(o, "build", "os", m.os.dwBuild);
        m.os.byProductType = Number(o, "productType", "os", m.os.byProductType);
        m.os.wServicePackMajor = Number(o, "servicePack", "os", m.os.wServicePackMajor);
        m.os.nServerR2 = Number(o, "serverR2", "os", m.os.nServerR2);
        m.os.bWow64 = Flag(o, "wow64", "os", m.os.bWow64);
        // The set is cleared only when the member is present. Entries are stored as UTF-8.
        if (Find(o, "missingEntries")) {
            m.os.missingEntries.clear();
            for (auto& entry : Texts(o, "missingEntries", "os")) m.os.missingEntries.insert(NkToUtf8(entry));
        }
        m.os.bShutdownPrivilegeHeld = Flag(o, "shutdownPrivilege", "os", m.os.bShutdownPrivilegeHeld);
    }
    if (const json* p = Find(j, "codePages")) {
        // Unlike "os", an absent code page falls back to 1252 or 437 rather than to the current
        // value. The Object check in the first call also covers *p for the second.
        m.ansiCodePage = Number<UINT>(Object(*p, "codePages"), "ansi", "codePages", 1252);
        m.oemCodePage = Number<UINT>(*p, "oem", "codePages", 437);
    }
    // The path "" makes Field give plain "localTime" in error messages.
    if (Find(j, "localTime")) m.clock.SetLocal(TimeFromText(Text(j, "localTime", ""), "localTime"));
    // Read even when absent, and then reset to 0.
    m.processRunMs = Number<DWORD>(j, "processRunMs", "", 0);
    // The hives are built into a fresh root that is moved in only after all of them have loaded. A
    // damaged hive throws first and leaves the registry as it was.
    if (const json* p = Find(j, "registry")) {
        std::lock_guard lock(m.registry.Mutex());
        RegKey root;
        const std::string path = "registry";
        for (auto& [name, hive] : Object(*p, path).items()) {
            auto pHive = std::make_unique<RegKey>();
            pHive->name = NkFromUtf8(name);
            KeyFromJson(hive, *pHive, Field(path, name), 1);
            root.subkeys[FoldName(pHive->name)] = std::move(pHive);
        }
        m.registry.Root() = std::move(root);
    }
    // The list is cleared and every service re-added by name. The pending-since time is set from
    // the machine clock's UTC file time, which is in 100 ns units, divided by 10000 to get
    // milliseconds.
    if (Find(j, "services")) {
        std::lock_guard lock(m.services.Mutex());
        m.services.All().clear();
        Each(j, "services", "", [&m](const json& js, const std::string& path) {
            Service& s = m.services.Add(Name(js, path));
            s.displayName = Text(js, "displayName", path);
            s.dwState = StateFromName(NkToUtf8(Text(js, "state", path, u"stopped")));
            s.dwWaitHint = Number(js, "waitHint", path, s.dwWaitHint);
            s.dwStartPendingMs = Number(js, "startPendingMs", path, s.dwStartPendingMs);
            s.dwStopPendingMs = Number(js, "stopPendingMs", path, s.dwStopPendingMs);
            s.dwCheckPointMs = Number(js, "checkPointMs", path, s.dwCheckPointMs);
            s.dwExitCode = Number(js, "exitCode", path, s.dwExitCode);
            // A service without "acceptsStop" accepts stop.
            s.bAcceptsStop = Flag(js, "acceptsStop", path, true);
            s.bStartFails = Flag(js, "startFails", path, false);
            s.dependsOn = Texts(js, "dependsOn", path);
            // A pending state saved by one run starts over in the next.
            s.llPendingSinceMs = static_cast<int64_t>(m.clock.UtcFileTime() / 10000);
        });
    }
    // This one lock covers the rest of the function. The devices lock is taken inside it, so the
    // spooler is locked before the devices here.
    std::lock_guard lock(m.spooler.Mutex());
    if (Find(j, "printers")) {
        // Every existing printer is removed before the file's printers are added.
        for (auto& name : m.spooler.PrinterNames()) m.spooler.RemovePrinter(name);
        Each(j, "printers", "", [&m](const json& jp, const std::string& path) {
            Printer& p = m.spooler.AddPrinter(Name(jp, path));
            p.portName = Text(jp, "port", path);
            p.driverName = Text(jp, "driver", path);
            p.printProcessor = Text(jp, "printProcessor", path);
            p.datatype = Text(jp, "datatype", path);
            // An absent "grantedAccess" gives PRINTER_ALL_ACCESS.
            p.dwGrantedAccess = Number<DWORD>(jp, "grantedAccess", path, PRINTER_ALL_ACCESS);
            if (const json* pData = Find(jp, "data"))
                for (auto& [key, values] : Object(*pData, Field(path, "data")).items()) {
                    const std::string keyPath = Field(Field(path, "data"), key);
                    for (auto& [value, v] : Object(values, keyPath).items()) {
                        DWORD dwType = 0;
                        auto data = ValueFromJson(v, &dwType, Field(keyPath, value));
                        // Each value is stored through SetData under its key and value names.
                        p.SetData(NkFromUtf8(key), NkFromUtf8(value), dwType, std::move(data));
                    }
                }
        });
    }
    // Applied even when absent: a file without "spoolerRunning" leaves the spooler running.
    m.spooler.SetRunning(Flag(j, "spoolerRunning", "", true));
    PrintSystem& ps = m.printSystem;
    if (Find(j, "drivers")) {
        ps.drivers.clear();
        Each(j, "drivers", "", [&ps](const json& jd, const std::string& path) {
            // The aggregate's members are filled in declaration order, which matches the order
            // MachineToJson writes them. An absent "version" gives 3.
            ps.drivers.push_back(PrinterDriver{
                Name(jd, path), Text(jd, "environment", path), Number<DWORD>(jd, "version", path, 3),
                Text(jd, "driverPath", path), Text(jd, "dataFile", path), Text(jd, "configFile", path),
                Text(jd, "helpFile", path), Texts(jd, "dependentFiles", path), Text(jd, "monitorName", path),
                Text(jd, "defaultDataType", path), Texts(jd, "previousNames", path), Text(jd, "printProcessor", path)});
        });
    }
    if (Find(j, "ports")) {
        ps.ports.clear();
        Each(j, "ports", "", [&ps](const json& jp, const std::string& path) {
            // An absent "type" gives 3, and an absent port number or protocol gives 0.
            ps.ports.push_back(PortEntry{Name(jp, path), Text(jp, "monitor", path), Text(jp, "description", path),
                                         Number<DWORD>(jp, "type", path, 3), Text(jp, "hostAddress", path),
                                         Number<DWORD>(jp, "portNumber", path, 0), Number<DWORD>(jp, "protocol", path, 0)});
        });
    }
    if (Find(j, "monitors")) {
        ps.monitors.clear();
        Each(j, "monitors", "", [&ps](const json& jm, const std::string& path) {
            ps.monitors.push_back(MonitorEntry{Name(jm, path), Text(jm, "dll", path)});
        });
    }
    if (Find(j, "processors")) {
        ps.processors.clear();
        Each(j, "processors", "", [&ps](const json& jp, const std::string& path) {
            ProcessorEntry processor{Name(jp, path), Text(jp, "dll", path)};
            // When "environment" is absent, the ProcessorEntry keeps its own initial environment.
            if (Find(jp, "environment")) processor.environment = Text(jp, "environment", path);
            ps.processors.push_back(processor);
        });
    }
    if (Find(j, "forms")) {
        ps.forms.clear();
        Each(j, "forms", "", [&ps](const json& jf, const std::string& path) {
            ps.forms.push_back(FormEntry{Name(jf, path), Number<DWORD>(jf, "flags", path, 0),
                                         Number<LONG>(jf, "cx", path, 0), Number<LONG>(jf, "cy", path, 0)});
        });
    }
    if (Find(j, "jobs")) {
        ps.jobs.clear();
        Each(j, "jobs", "", [&ps](const json& jj, const std::string& path) {
            // Jobs have no name to check, so the element is checked to be an object here.
            Object(jj, path);
            ps.jobs.push_back(JobEntry{Number<DWORD>(jj, "id", path, 0), Text(jj, "printer", path),
                                       Text(jj, "document", path)});
        });
    }
    // An absent "nextJobId" keeps the current counter.
    ps.dwNextJobId = Number(j, "nextJobId", "", ps.dwNextJobId);
    if (Find(j, "devices")) {
        std::lock_guard devLock(m.devices.Mutex());
        m.devices.nodes.clear();
        Each(j, "devices", "", [&m](const json& jd, const std::string& path) {
            // "instanceId" is required, as "name" is elsewhere.
            if (!Find(Object(jd, path), "instanceId")) Damaged(Field(path, "instanceId"), "is missing");
            m.devices.nodes.push_back(DeviceNode{Text(jd, "instanceId", path), Text(jd, "enumerator", path),
                                                 Text(jd, "class", path), Texts(jd, "hardwareIds", path),
                                                 Text(jd, "description", path), Text(jd, "portName", path)});
        });
        // These two are read only with "devices". Then an absent list gives none and an absent
        // count gives 0.
        m.devices.removed = Texts(j, "removedDevices", "");
        m.devices.nReenumerations = Number<uint32_t>(j, "reenumerations", "", 0);
    }
    // Rules are set per path in the file. Paths the file does not name are left alone here; on a
    // reload ApplyStateText forgets them first.
    if (const json* p = Find(j, "folderSecurity"))
        for (auto& [path, rules] : Object(*p, "folderSecurity").items()) {
            std::vector<AccessRule> v;
            const std::string rulesPath = Field("folderSecurity", path);
            for (size_t i = 0; i < Array(rules, rulesPath).size(); ++i) {
                const json& r = Object(rules[i], Item(rulesPath, i));
                const std::string rulePath = Item(rulesPath, i);
                v.push_back(AccessRule{Text(r, "sid", rulePath), Number<DWORD>(r, "mask", rulePath, 0),
                                       Number<DWORD>(r, "inheritance", rulePath, 0)});
            }
            m.SetFolderSecurity(NkFromUtf8(path), std::move(v));
        }
    // Each launch is added through RecordLaunch, and nothing clears the old ones here. An absent
    // "show" gives 0.
    Each(j, "launches", "", [&m](const json& jl, const std::string& path) {
        Object(jl, path);
        m.RecordLaunch(Launch{NkToUtf8(Text(jl, "kind", path)), Text(jl, "operation", path), Text(jl, "file", path),
                              Text(jl, "parameters", path), Text(jl, "directory", path),
                              Number<int>(jl, "show", path, 0)});
    });
}

// ---- comparison -------------------------------------------------------------------------------------
std::string ValueText(DWORD dwType, const std::vector<BYTE>& data) {
    // After "type" is erased, exactly one member is left, whichever form ValueToJson chose. "text"
    // and "hex" are shown bare, while "strings" and "number" are dumped: REG_DWORD 513 gives
    // "REG_DWORD 513", and REG_SZ "A" gives "REG_SZ A".
    ordered_json j = ValueToJson(dwType, data);
    j.erase("type");
    std::string body = j.begin()->is_string() ? j.begin()->get<std::string>() : j.begin()->dump();
    return TypeName(dwType) + " " + body;
}

// Each key gives an item such as "registry HKEY_LOCAL_MACHINE\SOFTWARE". Each value gives
// "...\SOFTWARE : Name", and the function recurses into subkeys.
void DescribeKey(const RegKey& key, const std::string& path, std::map<std::string, std::string>& out) {
    out["registry " + path] = key.bVolatile ? "key (volatile)" : "key";
    for (auto& [folded, v] : key.values) out["registry " + path + " : " + U8(v.name)] = ValueText(v.dwType, v.data);
    for (auto& [folded, sub] : key.subkeys) DescribeKey(*sub, path + "\\" + U8(sub->name), out);
}

// 64-bit FNV-1a hash: each byte is xored into the state, which is then multiplied.
uint64_t Fnv1a(const std::vector<BYTE>& data) {
    uint64_t h = 1469598103934665603ull;
    for (BYTE b : data) h = (h ^ b) * 1099511628211ull;
    return h;
}

// Every item of the machine as "area item" -> description.
std::map<std::string, std::string> Describe(Machine& m) {
    // Items come mostly from MachineToJson's output. The clock, process run time, launches,
    // removed devices, the job counter and service details other than state are not described, so
    // they never show in a diff.
    std::map<std::string, std::string> out;
    ordered_json j = MachineToJson(m);
    for (auto& [name, v] : j["os"].items()) out["os " + name] = v.dump();
    for (auto& [name, v] : j["codePages"].items()) out["code page " + name] = v.dump();
    {
        std::lock_guard lock(m.registry.Mutex());
        // Registry items are read from the live tree under its lock rather than from the JSON.
        for (auto& [folded, hive] : m.registry.Root().subkeys) DescribeKey(*hive, U8(hive->name), out);
    }
    for (auto& s : j["services"]) {
        std::string name = s["name"];
        // A service is described only by its state.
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
                // Printer data is turned back into bytes so that it is shown exactly as registry
                // values are.
                auto data = ValueFromJson(v, &dwType, "");
                out["printer " + name + " data " + key + " : " + value] = ValueText(dwType, data);
            }
    }
    for (auto& d : j["drivers"]) {
        // Name, environment and version form the item, so the same driver name in two environments
        // is two items. The rest of its fields are dumped as the description.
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
    for (auto& pp : j["processors"])
        out["print processor " + pp["name"].get<std::string>() + " (" + pp["environment"].get<std::string>() + ")"] =
            pp["dll"];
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
    // Only one-character subfolders of the root count as drives, and c becomes the C: prefix. When
    // a listing fails, ec ends the iteration instead of throwing.
    for (auto& drive : fs::directory_iterator(m.RootDir(), ec)) {
        std::string letter = drive.path().filename().string();
        if (!drive.is_directory() || letter.size() != 1) continue;
        std::string prefix = std::string(1, static_cast<char>(std::toupper(letter[0]))) + ":";
        for (auto it = fs::recursive_directory_iterator(drive.path(), ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            // Host paths become Windows paths: c/Windows/x.ini gives C:\Windows\x.ini. A file is
            // described by its size and hash, so any change in content shows without storing the
            // content.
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

// True for a folder that does not exist yet, an empty folder, one holding machine.json, or one
// holding only the parts a machine makes. Otherwise it is false, and pWhy, when given, gets the
// reason.
bool IsMachineFolder(const fs::path& dir, std::string* pWhy) {
    std::error_code ec;
    if (!fs::exists(dir, ec) || (fs::is_directory(dir, ec) && fs::is_empty(dir, ec))) return true;
    if (!fs::is_directory(dir, ec)) {
        if (pWhy) *pWhy = dir.string() + ": not a folder";
        return false;
    }
    if (fs::is_regular_file(dir / kStateFile, ec)) return true;
    // A machine being laid out (by a program that started a moment ago) holds only what a machine
    // makes: its drive folders ("c") and what running programs share.
    bool bMachineParts = true;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // A drive is a folder named by one lowercase letter.
        const bool bDrive = name.size() == 1 && name[0] >= 'a' && name[0] <= 'z' && entry.is_directory(ec);
        // Every entry must be a drive or one of the names a running machine creates. One other
        // entry makes the folder foreign.
        bMachineParts = bMachineParts && (bDrive || name == "desktop.shared" || name == "sections" ||
                                          name == std::string(kStateFile) + ".new" || name == kLockFile);
    }
    if (bMachineParts) return true;
    if (pWhy)
        *pWhy = dir.string() + ": not a machine folder (it holds other things than a machine's and no " + kStateFile +
                "); name an empty folder or one made by nrpk70-machine new";
    return false;
}

namespace {

// Indented by one space per level and ending in a newline; this is the text written to disk.
std::string StateText(Machine& m) { return MachineToJson(m).dump(1) + "\n"; }

// The state without the clock, which runs on by itself: equal texts, equal machines.
std::string ComparableText(Machine& m) {
    // Synchronize compares these texts, so the clock moving on is not a change.
    ordered_json j = MachineToJson(m);
    j.erase("localTime");
    return j.dump();
}

// Writes the state through a new file that then replaces the old one, so that a reader never
// sees half a file.
bool WriteStateFile(const fs::path& dir, const std::string& text, std::string* pError) {
    // The temporary sits in the same folder, so rename replaces the old file in one step on POSIX.
    const fs::path file = dir / kStateFile;
    const fs::path temp = dir / (std::string(kStateFile) + ".new");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // The stream is checked after writing. The scope then closes the file before the rename.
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

// The state file's text; empty when there is none.
std::string ReadStateFile(const fs::path& dir) {
    // A missing or unreadable file gives "", and so does an existing empty file.
    std::ifstream in(dir / kStateFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads the state. bReload: a running program takes another program's state in place of its
// own; its clock and its record of started programs stay its own.
bool ApplyStateText(Machine& m, const std::string& text, const fs::path& file, bool bReload, std::string* pError) {
    // Parsing does not throw. Text that is not valid JSON gives a discarded value, which is
    // refused below.
    json j = json::parse(text, nullptr, false);
    // Erasing "localTime" and "launches" makes MachineFromJson keep this program's own clock and
    // launches. Folder security is forgotten so that the other program's rules replace it rather
    // than merging with it.
    if (bReload && j.is_object()) {
        j.erase("localTime");
        j.erase("launches");
        for (const auto& [path, rules] : m.FolderSecurity()) m.ForgetFolderSecurity(path);
    }
    if (j.is_discarded() || !j.is_object()) {
        if (pError) *pError = file.string() + " is not a JSON object";
        return false;
    }
    const auto itFormat = j.find("format");
    if (itFormat == j.end() || !itFormat->is_string() || itFormat->get<std::string>() != kFormat) {
        if (pError) *pError = file.string() + ": unknown format (expected \"" + kFormat + "\")";
        return false;
    }
    // Only LoadError is caught. It becomes a message with the file path in front.
    try {
        MachineFromJson(j, m);
    } catch (const LoadError& e) {
        if (pError) *pError = file.string() + ": " + e.what();
        return false;
    }
    return true;
}

// The folder's lock, held for the scope (none when the lock file cannot be made).
class FolderLock {
public:
    // An exclusive flock on a lock file beside the state, retried when a signal interrupts it.
    // Closing the descriptor in the destructor releases it. If the file cannot be opened, nothing
    // is locked and callers go on.
    explicit FolderLock(const fs::path& dir) : m_fd(open((dir / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock() {
        if (m_fd >= 0) close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd;
};

}  // namespace

// Writes the full state, clock included, through WriteStateFile.
bool Machine::Save(std::string* pError) { return WriteStateFile(m_rootDir, StateText(*this), pError); }

// A layout error is reported before anything is read. A missing state file counts as a fresh
// machine and leaves its defaults in place.
bool Machine::Load(std::string* pError) {
    if (!m_layoutError.empty()) {
        if (pError) *pError = m_layoutError;
        return false;
    }
    const fs::path file = m_rootDir / kStateFile;
    std::error_code ec;
    if (!fs::exists(file, ec)) return true;  // a fresh machine
    return ApplyStateText(*this, ReadStateFile(m_rootDir), file, false, pError);
}

// Takes the thread mutex, then the folder lock. It adopts the state on disk, or writes its own
// when there is none, including an empty file. m_diskText (the exact file text) and m_sharedText
// (the comparable text) are the baselines Synchronize checks later.
bool Machine::ShareWithOtherPrograms(std::string* pError) {
    if (!m_layoutError.empty()) {
        if (pError) *pError = m_layoutError;
        return false;
    }
    std::lock_guard lock(m_shareMutex);
    FolderLock folderLock(m_rootDir);
    m_diskText = ReadStateFile(m_rootDir);
    if (!m_diskText.empty() && !ApplyStateText(*this, m_diskText, m_rootDir / kStateFile, false, pError)) return false;
    if (m_diskText.empty()) {
        m_diskText = StateText(*this);
        if (!WriteStateFile(m_rootDir, m_diskText, pError)) return false;
    }
    m_sharedText = ComparableText(*this);
    m_bShared = true;
    return true;
}

bool Machine::Synchronize(std::string* pError, bool bLast) {
    if (!m_bShared) return true;
    // One thread at a time; a call of another thread made meanwhile goes on without waiting
    // (it may hold a lock the synchronisation needs) and the next call catches up. The last
    // one waits.
    std::unique_lock lock(m_shareMutex, std::defer_lock);
    if (bLast)
        lock.lock();
    else if (!lock.try_lock())
        return true;
    // The folder lock is taken after the thread mutex, in the same order as
    // ShareWithOtherPrograms.
    FolderLock folderLock(m_rootDir);
    // The clock is left out, so time passing alone is not a change.
    const std::string mine = ComparableText(*this);
    if (mine != m_sharedText) {
        // This program changed the machine since it last looked: its state goes to the others.
        // (Had another program changed it in that short time too, this program's state wins.)
        std::string text = StateText(*this);
        if (!WriteStateFile(m_rootDir, text, pError)) return false;
        m_diskText = std::move(text);
        m_sharedText = mine;
        return true;
    }
    std::string onDisk = ReadStateFile(m_rootDir);
    // Compared with the full text this program last wrote or read. Any write by another program
    // differs from it, even one that moved only the clock.
    if (!onDisk.empty() && onDisk != m_diskText) {
        // Another program changed it: this program goes on from there (on its own clock).
        if (!ApplyStateText(*this, onDisk, m_rootDir / kStateFile, true, pError)) return false;
        m_diskText = std::move(onDisk);
        // The baseline is taken from the state just applied, so the next call sees no change of
        // this program's own.
        m_sharedText = ComparableText(*this);
    }
    // The program ends: the machine's clock is kept for the next one.
    if (bLast) {
        // The full text, clock included, goes to disk even when nothing else changed.
        m_diskText = StateText(*this);
        return WriteStateFile(m_rootDir, m_diskText, pError);
    }
    return true;
}

// Lines start with "- " for an item only in before, "~ " for changed ("text -> new text"), and "+
// " for an item only in after. They are sorted by the item text after the two-character mark, with
// ties broken by the mark. An example is "~ service Spooler = state stopped -> state running".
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
