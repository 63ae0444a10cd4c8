// The simulated machine saved to its folder, loaded back, and compared with another one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "nk/sim.h"

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Fills a machine with one item of every kind that is saved.
void Populate(nk::sim::Machine& m) {
    m.os.dwMajor = 5;
    m.os.dwMinor = 1;
    m.os.wServicePackMajor = 3;
    m.os.bWow64 = false;
    m.os.missingEntries = {"RegDeleteKeyExW"};
    m.registry.SetString(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", u"Name", u"VORTELA \u00c4");
    m.registry.SetValue(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", u"Count", REG_DWORD, {7, 0, 0, 0});
    m.registry.SetValue(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", u"List", REG_MULTI_SZ,
                        {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0});
    m.registry.SetValue(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", u"Odd", REG_SZ, {'x', 0, 'y'});  // no zero
    m.services.Find(u"Spooler")->dwStopPendingMs = 1234;
    m.SetSpoolerService(false);
    auto& p = m.spooler.AddPrinter(u"VORTELA NRP-K70");
    p.portName = u"COM3:";
    p.SetData(u"PrinterDriverData\\Properties", u"MajorVersion", REG_DWORD, {1, 0, 0, 0});
    nk::sim::PrinterDriver d;
    d.name = u"VORTELA NRP-K70";
    d.dependentFiles = {u"NKUNI70.dll"};
    m.printSystem.drivers.push_back(d);
    m.printSystem.forms.push_back({u"Receipt [K70]", 0, 80000, 297000});
    m.printSystem.jobs.push_back({3, u"VORTELA NRP-K70", u"Test page"});
    m.devices.nodes.push_back({u"USB\\VID_7C12&PID_0A3E\\1", u"USB", u"USB", {u"USB\\VID_7C12&PID_0A3E"}, u"", u""});
    m.SetFolderSecurity(u"C:\\Windows\\NRP-K70", {{u"S-1-5-32-544", GENERIC_ALL, 3}});
}

TEST(MachinePersistTest, SavedMachineLoadsBackEqual) {
    auto dir = nk::sim::MakeTempDir("nkpersist-");
    {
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
        EXPECT_EQ(nk::sim::DiffMachines(loaded, m2), std::vector<std::string>{});
    }
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(dir2);
}

TEST(MachinePersistTest, DiffNamesWhatARunChanged) {
    nk::sim::ScopedMachine before;
    nk::sim::ScopedMachine after;  // current machine
    after->registry.SetString(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", u"Name", u"X");
    after->SetSpoolerService(false);
    after->printSystem.forms.erase(after->printSystem.forms.begin());  // "Letter"
    nk::sim::WriteHostFile(after->HostPath(u"C:\\Windows\\NRP-K70\\icon.ico"), {1, 2, 3});
    auto lines = nk::sim::DiffMachines(*before, *after);
    EXPECT_TRUE(Contains(lines, "+ registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor = key"));
    EXPECT_TRUE(Contains(lines, "+ registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor : Name = REG_SZ X"));
    EXPECT_TRUE(Contains(lines, "~ service Spooler = state running -> state stopped"));
    EXPECT_TRUE(Contains(lines, "- form Letter = {\"flags\":1,\"cx\":215900,\"cy\":279400}"));
    EXPECT_TRUE(Contains(lines, "+ folder C:\\Windows\\NRP-K70 = folder"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("+ file C:\\Windows\\NRP-K70\\icon.ico = 3 bytes, fnv ", 0) == 0;
    }));
    EXPECT_TRUE(Contains(lines, "~ spooler = answering -> not answering"));
    EXPECT_EQ(lines.size(), 7u);
    EXPECT_TRUE(nk::sim::DiffMachines(*after, *after).empty());
}

TEST(MachinePersistTest, EmptyFolderIsAFreshMachineAndBadFilesAreRefused) {
    nk::sim::ScopedMachine m;
    std::string error;
    EXPECT_TRUE(m->Load(&error));
    nk::sim::WriteHostFile(m->RootDir() / "machine.json", {'[', ']'});
    EXPECT_FALSE(m->Load(&error));
    EXPECT_NE(error.find("not a JSON object"), std::string::npos);
    const std::string text = "{\"format\": \"other\"}";
    nk::sim::WriteHostFile(m->RootDir() / "machine.json", std::vector<BYTE>(text.begin(), text.end()));
    EXPECT_FALSE(m->Load(&error));
    EXPECT_NE(error.find("unknown format"), std::string::npos);
}

}  // namespace
