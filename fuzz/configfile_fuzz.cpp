// Fuzz target: the installer's configuration file "NRPK70_Config.VTX" (any bytes) read through
// GetDriverInfoFromFile for each of its keys, as the installer reads it from its current folder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "configfile.h"
#include "nk/sim.h"

// One machine for every input: each input replaces the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static nk::sim::ScopedMachine machine;
    nk::sim::WriteHostFile(machine->HostPath(u"C:\\NRPK70_Config.VTX"), std::vector<BYTE>(data, data + size));
    for (const WCHAR* pszKey : {WSZ("PORTDLG"), WSZ("PORT"), WSZ("IP_ADDRESS"), WSZ("PORT_NUMBER"),
                                WSZ("SNMP_COMMUNITY")}) {
        WCHAR szValue[64];
        GetDriverInfoFromFile(pszKey, szValue, 64);
    }
    return 0;
}
