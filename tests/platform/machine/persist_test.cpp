// The simulated machine saved to its folder, loaded back, and compared with another one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "nk/sim.h"

namespace {

// Membership by std::find, because the tests check which lines DiffMachines returns and not their
// order; a line listed twice still counts once here.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Fills a machine with one item of every kind that is saved.
void Populate(nk::sim::Machine& m) {
    m.os.dwMajor = 5;
    m.os.dwMinor = 1;
    m.os.wServicePackMajor = 3;
    m.os.bWow64 = false;
    // A non-empty missing-entry set, so the OS section's set is written and read back along with
    // its numbers.
    m.os.missingEntries = {"RegDeleteKeyExW"};
    // "VORTELA " is 8 UTF-16 units and the non-ASCII letter is 1 more; with the terminating zero
    // that makes 10 units, which is the 20 bytes the load test expects.
    m.registry.SetString(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", u"Name", u"VORTELA \u00c4");
    // A DWORD of 7 given as its four little-endian bytes.
    m.registry.SetValue(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", u"Count", REG_DWORD, {7, 0, 0, 0});
    // Two UTF-16 strings, "a" and "b", each with its two-byte zero, then a further two zero bytes
    // that end the list: 10 bytes in all.
    m.registry.SetValue(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", u"List", REG_MULTI_SZ,
                        {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0});
    // Three bytes, an odd count with no terminator. The load test expects these exact bytes back,
    // so saving must keep a value's raw data and not rewrite it as text.
    m.registry.SetValue(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", u"Odd", REG_SZ, {'x', 0, 'y'});  // no zero
    // Find's result is dereferenced unchecked, so this relies on a fresh Machine already holding a
    // "Spooler" service.
    m.services.Find(u"Spooler")->dwStopPendingMs = 1234;
    // The spooler is stopped so the load can show that the running flag comes back false.
    m.SetSpoolerService(false);
    // AddPrinter hands back a reference, and the port and data are set on it in place.
    auto& p = m.spooler.AddPrinter(u"VORTELA NRP-K70");
    p.portName = u"COM3:";
    p.SetData(u"PrinterDriverData\\Properties", u"MajorVersion", REG_DWORD, {1, 0, 0, 0});
    nk::sim::PrinterDriver d;
    d.name = u"VORTELA NRP-K70";
    d.dependentFiles = {u"NKUNI70.dll"};
    m.printSystem.drivers.push_back(d);
    // Width and height are in thousandths of a millimetre, as in Windows form records: 80 mm by
    // 297 mm.
    m.printSystem.forms.push_back({u"Receipt [K70]", 0, 80000, 297000});
    m.printSystem.jobs.push_back({3, u"VORTELA NRP-K70", u"Test page"});
    m.devices.nodes.push_back({u"USB\\VID_7C12&PID_0A3E\\1", u"USB", u"USB", {u"USB\\VID_7C12&PID_0A3E"}, u"", u""});
    // S-1-5-32-544 is the well-known SID of the local Administrators group.
    m.SetFolderSecurity(u"C:\\Windows\\NRP-K70", {{u"S-1-5-32-544", GENERIC_ALL, 3}});
}

TEST(MachinePersistTest, SavedMachineLoadsBackEqual) {
    auto dir = nk::sim::MakeTempDir("nkpersist-");
    {
        // The writing machine lives in its own scope, so it is destroyed before a second Machine
        // opens the same folder, and the load sees only what Save wrote.
        nk::sim::Machine m(dir);
        Populate(m);
        std::string error;
        ASSERT_TRUE(m.Save(&error)) << error;
    }
    nk::sim::Machine loaded(dir);
    std::string error;
    ASSERT_TRUE(loaded.Load(&error)) << error;
    EXPECT_EQ(loaded.os.dwMinor, 1u);
    EXPECT_FALSE(loaded.os.bWow64);
    EXPECT_FALSE(loaded.spooler.IsRunning());
    // The value was saved as "Odd" and is asked for as "odd", so the lookup must ignore case, as
    // Windows value names do.
    const nk::sim::RegValue* pOdd = loaded.registry.FindValue(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", u"odd");
    ASSERT_NE(pOdd, nullptr);
    EXPECT_EQ(pOdd->data, (std::vector<BYTE>{'x', 0, 'y'}));
    EXPECT_EQ(loaded.registry.FindValue(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", u"Name")->data.size(), 20u);
    ASSERT_NE(loaded.spooler.FindPrinter(u"VORTELA NRP-K70"), nullptr);
    EXPECT_EQ(loaded.spooler.FindPrinter(u"VORTELA NRP-K70")->portName, u"COM3:");

    // Saved and loaded again in a second folder: the two are equal, item by item.
    auto dir2 = nk::sim::MakeTempDir("nkpersist-");
    {
        nk::sim::Machine m2(dir2);
        Populate(m2);
        // m2 is filled but never saved. The diff is empty only if every item Populate made
        // survived the round trip; any item that was lost or changed shows up as a line naming it.
        EXPECT_EQ(nk::sim::DiffMachines(loaded, m2), std::vector<std::string>{});
    }
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(dir2);
}

TEST(MachinePersistTest, DiffNamesWhatARunChanged) {
    nk::sim::ScopedMachine before;
    nk::sim::ScopedMachine after;  // current machine
    // A fresh machine has no Vendor key, so this one call yields two lines: the key added and its
    // value added.
    after->registry.SetString(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", u"Name", u"X");
    after->SetSpoolerService(false);
    after->printSystem.forms.erase(after->printSystem.forms.begin());  // "Letter"
    // A file in a folder that did not exist yields two lines: one for the folder and one for the
    // file.
    nk::sim::WriteHostFile(after->HostPath(u"C:\\Windows\\NRP-K70\\icon.ico"), {1, 2, 3});
    auto lines = nk::sim::DiffMachines(*before, *after);
    EXPECT_TRUE(Contains(lines, "+ registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor = key"));
    EXPECT_TRUE(Contains(lines, "+ registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor : Name = REG_SZ X"));
    EXPECT_TRUE(Contains(lines, "~ service Spooler = state running -> state stopped"));
    EXPECT_TRUE(Contains(lines, "- form Letter = {\"flags\":1,\"cx\":215900,\"cy\":279400}"));
    EXPECT_TRUE(Contains(lines, "+ folder C:\\Windows\\NRP-K70 = folder"));
    // The file line ends in an FNV hash of the three bytes, which the test does not fix, so the
    // line is matched by its start: rfind at position 0 is a starts-with test.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("+ file C:\\Windows\\NRP-K70\\icon.ico = 3 bytes, fnv ", 0) == 0;
    }));
    // Stopping the service shows twice: once as the service's state and once as the spooler no
    // longer answering.
    EXPECT_TRUE(Contains(lines, "~ spooler = answering -> not answering"));
    // Seven lines: the key, the value, the service, the form, the folder, the file and the
    // spooler. The exact count means no other difference appears.
    EXPECT_EQ(lines.size(), 7u);
    EXPECT_TRUE(nk::sim::DiffMachines(*after, *after).empty());
}

TEST(MachinePersistTest, EmptyFolderIsAFreshMachineAndBadFilesAreRefused) {
    nk::sim::ScopedMachine m;
    std::string error;
    // The folder has no machine.json yet, and the load still succeeds with the fresh machine.
    EXPECT_TRUE(m->Load(&error));
    // "[]" is valid JSON, so this refusal comes from the top level being an array and not an
    // object.
    nk::sim::WriteHostFile(m->RootDir() / "machine.json", {'[', ']'});
    EXPECT_FALSE(m->Load(&error));
    EXPECT_NE(error.find("not a JSON object"), std::string::npos);
    const std::string text = "{\"format\": \"other\"}";
    nk::sim::WriteHostFile(m->RootDir() / "machine.json", std::vector<BYTE>(text.begin(), text.end()));
    EXPECT_FALSE(m->Load(&error));
    EXPECT_NE(error.find("unknown format"), std::string::npos);
}

// A registry tree nested nDepth keys deep under HKEY_LOCAL_MACHINE, as machine.json text.
std::string NestedRegistry(size_t nDepth) {
    // NestedRegistry(2) gives "registry": {"HKEY_LOCAL_MACHINE": {"keys": {"k": {"keys": {"k":
    // {}}}}}}. Each level opens two braces that a "}}" closes, and the final "}" closes the
    // registry object. The result is a member of an object, not a whole file.
    std::string text = R"("registry": {"HKEY_LOCAL_MACHINE": )";
    for (size_t i = 0; i < nDepth; ++i) text += R"({"keys": {"k": )";
    text += "{}";
    for (size_t i = 0; i < nDepth; ++i) text += "}}";
    return text + "}";
}

// Damaged machine files: each is refused with the error naming what is wrong, never read into
// garbage, never a crash (missing names, fields of the wrong type, floats where whole numbers
// belong, numbers beyond their field, a registry deeper than Windows allows).
TEST(MachinePersistTest, DamagedFilesAreRefusedNamingTheField) {
    struct Case {
        const char* pszName;
        // Text placed after the format member inside the object; when empty, the file holds only a
        // numeric format.
        std::string body;      // after "format"
        const char* pszError;  // what the error says after the file name
    };
    const Case cases[] = {
        {"service without name", R"("services": [{}])", R"("services[0].name" is missing)"},
        {"printer without name", R"("printers": [{}])", R"("printers[0].name" is missing)"},
        {"port without name", R"("ports": [{"type": 3}])", R"("ports[0].name" is missing)"},
        {"driver not an object", R"("drivers": [7])", R"("drivers[0]" is not an object)"},
        {"printers not an array", R"("printers": {"a": 1})", R"("printers" is not an array)"},
        {"float run time", R"("processRunMs": 1e300)", R"("processRunMs" is not a whole number)"},
        {"float minor version", R"("os": {"minor": 1e30})", R"("os.minor" is not a whole number)"},
        {"negative major version", R"("os": {"major": -1})", R"("os.major" is out of range)"},
        {"service pack beyond its field", R"("os": {"servicePack": 65536})", R"("os.servicePack" is out of range)"},
        {"name not a string", R"("monitors": [{"name": 5}])", R"("monitors[0].name" is not a string)"},
        {"flag not a boolean", R"("spoolerRunning": "yes")", R"("spoolerRunning" is not true or false)"},
        {"registry value number a float",
         R"("registry": {"HKEY_LOCAL_MACHINE": {"values": {"V": {"type": "REG_DWORD", "number": 0.5}}}})",
         R"("registry.HKEY_LOCAL_MACHINE.values.V.number" is not a whole number)"},
        {"printer data not an object", R"("printers": [{"name": "P", "data": {"K": 1}}])",
         R"("printers[0].data.K" is not an object)"},
        {"time out of range", R"("localTime": "2024-13-01 00:00:00.000")", R"("localTime" is not a time)"},
        {"folder rules not an array", R"("folderSecurity": {"C:\\X": 1})", R"("folderSecurity.C:\X" is not an array)"},
        {"format not a string", "", "unknown format"},
        {"registry deeper than 512 keys", NestedRegistry(513), "nests keys deeper than the registry's 512"},
        {"registry 20000 keys deep", NestedRegistry(20000), "nests keys deeper than the registry's 512"},
    };
    // Each case gets its own fresh machine, so a refused file leaves nothing behind for the next
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        nk::sim::ScopedMachine m;
        // The empty body makes the format the number 1; every other case has a valid format string
        // followed by its damaged member.
        const std::string text = c.body.empty() ? R"({"format": 1})"
                                                : R"({"format": "nrpk70-machine 1", )" + c.body + "}";
        nk::sim::WriteHostFile(m->RootDir() / "machine.json", std::vector<BYTE>(text.begin(), text.end()));
        std::string error;
        EXPECT_FALSE(m->Load(&error));
        // The expected text is searched for inside the whole message, and the message is printed
        // if it is missing.
        EXPECT_NE(error.find(c.pszError), std::string::npos) << error;
    }
    // The registry as deep as Windows allows still loads.
    nk::sim::ScopedMachine m;
    // The refused cases nest 513 and 20000 levels deep; this one nests 511, below the limit named
    // in the error.
    const std::string text = R"({"format": "nrpk70-machine 1", )" + NestedRegistry(511) + "}";
    nk::sim::WriteHostFile(m->RootDir() / "machine.json", std::vector<BYTE>(text.begin(), text.end()));
    std::string error;
    EXPECT_TRUE(m->Load(&error)) << error;
}

}  // namespace
