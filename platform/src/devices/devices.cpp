// Device information sets and the configuration manager of the simulated platform
// (see nk/setupapi.h).
#include <algorithm>
#include <cstring>

#include "base/handles.h"
#include "nk/setupapi.h"
#include "system/calls.h"

namespace {

using nk::sim::FoldName;

// What a set keeps for each member beside its node.
struct MemberState {
    // cbSize is filled when the set is made and the other fields start at zero.
    // SetupDiBuildDriverInfoList reads FlagsEx from here.
    SP_DEVINSTALL_PARAMS_W params{};
    // Filled by SetupDiBuildDriverInfoList, read by SetupDiEnumDriverInfoW and emptied by
    // SetupDiDestroyDriverInfoList.
    std::vector<nk::sim::CompatibleDriver> drivers;  // the built compatible-driver list
};

// Lives in the handle table. Its nodes are copies, so later changes to the machine's device list
// do not show in an open set. states is indexed in parallel with nodes.
struct DeviceSet : nk::plat::HandleObject {
    std::vector<nk::sim::DeviceNode> nodes;  // snapshot when the set was made
    std::vector<MemberState> states;         // one per node
};

struct ClassGuid {
    const char16_t* pszClass;
    GUID guid;
};
// Maps setup class names to class GUIDs. Lookups go from GUID to name when a set is made and from
// name to GUID when members are enumerated.
const ClassGuid kClasses[] = {
    {u"Ports", {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {u"Printer", {0x4D36E979, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {u"USB", {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}},
};

// Root node is 1; device i of the machine's list is i + 2 at the time of the call.
constexpr DEVINST kRootDevInst = 1;

// Gives nullptr both for a stale handle and for a live handle of another kind.
DeviceSet* SetOf(HDEVINFO h) { return nk::plat::LookupHandleAs<DeviceSet>(h); }

// A member is identified only by the index in Reserved, which SetupDiEnumDeviceInfo writes;
// DevInst plays no part. A bad set gives ERROR_INVALID_HANDLE, and a bad record gives
// ERROR_INVALID_PARAMETER.
const nk::sim::DeviceNode* MemberOf(HDEVINFO hSet, PSP_DEVINFO_DATA pData) {
    DeviceSet* pSet = SetOf(hSet);
    if (!pSet) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!pData || pData->cbSize != sizeof(SP_DEVINFO_DATA) || pData->Reserved >= pSet->nodes.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &pSet->nodes[pData->Reserved];
}

// The member's state, or nullptr with the last error (as MemberOf).
MemberState* StateOf(HDEVINFO hSet, PSP_DEVINFO_DATA pData) {
    // MemberOf has already checked Reserved against nodes, and states has the same size, so the
    // index is in range.
    if (!MemberOf(hSet, pData)) return nullptr;
    return &SetOf(hSet)->states[pData->Reserved];
}

// The destination must hold LINE_LEN characters. Longer text is cut to LINE_LEN - 1 characters and
// always terminated.
void CopyField(WCHAR* pszField, const std::u16string& text) {
    const size_t n = std::min<size_t>(text.size(), LINE_LEN - 1);
    std::copy_n(text.begin(), n, pszField);
    pszField[n] = 0;
}

// Writes UTF-16 little-endian bytes, two zero bytes after each string, and two more at the end.
// {"A","B"} gives 41 00 00 00 42 00 00 00 00 00, which is 10 bytes; an empty list gives 2 bytes.
void PutMultiSz(std::vector<BYTE>& out, const std::vector<std::u16string>& strings) {
    for (const auto& s : strings) {
        for (char16_t c : s) {
            out.push_back(static_cast<BYTE>(c & 0xFF));
            out.push_back(static_cast<BYTE>(c >> 8));
        }
        out.push_back(0);
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
}

}  // namespace

// Makes a snapshot of the machine's matching devices, filtered by enumerator and setup class.
// Among the flags, only DIGCF_ALLCLASSES is looked at.
HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, LPCWSTR Enumerator, HWND, DWORD Flags) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pMachine) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    if (!(Flags & DIGCF_ALLCLASSES) && !ClassGuid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (nk::plat::InjectedFailureSetsLastError("SetupDiGetClassDevsW")) return INVALID_HANDLE_VALUE;
    std::u16string className;
    if (!(Flags & DIGCF_ALLCLASSES)) {
        for (const auto& c : kClasses)
            if (c.guid == *ClassGuid) className = c.pszClass;
        // The class filter stays active, so a GUID not in kClasses gives an empty set unless a
        // node's class is itself "?".
        if (className.empty()) className = u"?";  // a class without devices here
    }
    auto pSet = std::make_unique<DeviceSet>();
    {
        // The machine's list is copied under its lock so that the snapshot is consistent.
        std::lock_guard lock(pMachine->devices.Mutex());
        for (const auto& node : pMachine->devices.nodes) {
            // A null or empty Enumerator does not filter. Names are compared after FoldName on
            // both sides.
            if (Enumerator && *Enumerator && FoldName(node.enumerator) != FoldName(nk::plat::Wide(Enumerator))) continue;
            if (!className.empty() && FoldName(node.setupClass) != FoldName(className)) continue;
            pSet->nodes.push_back(node);
        }
    }
    pSet->states.resize(pSet->nodes.size());
    // cbSize is filled in advance, so a record read with the Get call is accepted unchanged by the
    // Set call.
    for (auto& state : pSet->states) state.params.cbSize = sizeof(SP_DEVINSTALL_PARAMS_W);
    return nk::plat::RegisterHandle(std::move(pSet));
}

// Walks the snapshot by index; ERROR_NO_MORE_ITEMS marks the end. ClassGuid stays all-zero when
// the member's class is not in kClasses.
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData) {
    DeviceSet* pSet = SetOf(DeviceInfoSet);
    if (!pSet) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!DeviceInfoData || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (nk::plat::InjectedFailureSetsLastError("SetupDiEnumDeviceInfo")) return FALSE;
    if (MemberIndex >= pSet->nodes.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    DeviceInfoData->ClassGuid = GUID{};
    for (const auto& c : kClasses)
        if (FoldName(c.pszClass) == FoldName(pSet->nodes[MemberIndex].setupClass)) DeviceInfoData->ClassGuid = c.guid;
    // Numbered from the set's index, while CM_Locate_DevNodeW numbers from the machine's current
    // list. The two agree only when the set holds every node in the same order.
    DeviceInfoData->DevInst = MemberIndex + 2;
    // Reserved is the key MemberOf uses to find this member later.
    DeviceInfoData->Reserved = MemberIndex;
    return TRUE;
}

// Follows the two-call pattern. RequiredSize and the type are filled even when the buffer is
// missing or too small. Only hardware IDs, description and enumerator name are served; other
// properties fail with ERROR_INVALID_DATA.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize) {
    const nk::sim::DeviceNode* pNode = MemberOf(DeviceInfoSet, DeviceInfoData);
    if (!pNode) return FALSE;
    if (nk::plat::InjectedFailureSetsLastError("SetupDiGetDeviceRegistryPropertyW")) return FALSE;
    std::vector<BYTE> data;
    DWORD dwType = REG_SZ;
    switch (Property) {
        case SPDRP_HARDWAREID:
            if (pNode->hardwareIds.empty()) {
                SetLastError(ERROR_INVALID_DATA);
                return FALSE;
            }
            dwType = REG_MULTI_SZ;
            PutMultiSz(data, pNode->hardwareIds);
            break;
        case SPDRP_DEVICEDESC:
        case SPDRP_ENUMERATOR_NAME:
            // A one-string list with the final pair of zero bytes dropped. A description of "Port"
            // gives 12 bytes, trimmed to 10: 8 for the text and 2 for the terminator.
            PutMultiSz(data, {Property == SPDRP_DEVICEDESC ? pNode->description : pNode->enumerator});
            data.resize(data.size() - 2);  // one string: a single terminator
            break;
        default: SetLastError(ERROR_INVALID_DATA); return FALSE;
    }
    if (RequiredSize) *RequiredSize = static_cast<DWORD>(data.size());
    if (PropertyRegDataType) *PropertyRegDataType = dwType;
    // A null buffer fails with ERROR_INSUFFICIENT_BUFFER even when the size given would be enough.
    if (!PropertyBuffer || PropertyBufferSize < data.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(PropertyBuffer, data.data(), data.size());
    return TRUE;
}

// Looks the node up again in the machine's live list by instance ID, since the set only holds a
// snapshot. The node is erased there and its ID recorded in removed; the set's own copy stays
// enumerable.
BOOL SetupDiRemoveDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
    const nk::sim::DeviceNode* pNode = MemberOf(DeviceInfoSet, DeviceInfoData);
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pNode || !pMachine) return FALSE;
    if (nk::plat::InjectedFailureSetsLastError("SetupDiRemoveDevice")) return FALSE;
    std::lock_guard lock(pMachine->devices.Mutex());
    auto& nodes = pMachine->devices.nodes;
    auto it = std::find_if(nodes.begin(), nodes.end(),
                           [&](const auto& n) { return FoldName(n.instanceId) == FoldName(pNode->instanceId); });
    if (it == nodes.end()) {
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return FALSE;
    }
    pMachine->devices.removed.push_back(it->instanceId);
    nodes.erase(it);
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    // The type check makes handles of other kinds fail with ERROR_INVALID_HANDLE instead of being
    // closed.
    if (!SetOf(DeviceInfoSet)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    nk::plat::CloseRegisteredHandle(DeviceInfoSet);
    return TRUE;
}

// Only the global hardware key is served. The key path is created under Enum, PortName is
// rewritten from the snapshot each time the node has one, and the key is then opened through
// RegOpenKeyExW with the caller's access mask.
HKEY SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope, DWORD,
                          DWORD KeyType, REGSAM samDesired) {
    // Failure is reported as INVALID_HANDLE_VALUE, not as a null key.
    HKEY hFailed = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
    const nk::sim::DeviceNode* pNode = MemberOf(DeviceInfoSet, DeviceInfoData);
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pNode || !pMachine) return hFailed;
    if (Scope != DICS_FLAG_GLOBAL || KeyType != DIREG_DEV) {
        SetLastError(ERROR_INVALID_FLAGS);
        return hFailed;
    }
    if (nk::plat::InjectedFailureSetsLastError("SetupDiOpenDevRegKey")) return hFailed;
    const std::u16string subKey = u"SYSTEM\\CurrentControlSet\\Enum\\" + pNode->instanceId + u"\\Device Parameters";
    {
        std::lock_guard lock(pMachine->registry.Mutex());
        const std::u16string path = u"HKEY_LOCAL_MACHINE\\" + subKey;
        pMachine->registry.Create(path);
        if (!pNode->portName.empty()) pMachine->registry.SetString(path, u"PortName", pNode->portName);
    }
    HKEY hKey = nullptr;
    const nk::plat::LayerWork work;
    const LSTATUS ls = RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, samDesired, &hKey);
    if (ls != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(ls));
        return hFailed;
    }
    return hKey;
}

namespace {
// The member whose install parameters are asked for, when the set, the member and the caller's
// record are valid; else the last error is set.
MemberState* InstallParamsState(HDEVINFO hSet, PSP_DEVINFO_DATA pData, PSP_DEVINSTALL_PARAMS_W pParams) {
    // Errors are checked in order: set handle, then member record, then the caller's parameter
    // record. The last one must have the exact cbSize.
    MemberState* pState = StateOf(hSet, pData);
    if (pState && (!pParams || pParams->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W))) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return nullptr;
    }
    return pState;
}
}  // namespace

BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_W DeviceInstallParams) {
    MemberState* pState = InstallParamsState(DeviceInfoSet, DeviceInfoData, DeviceInstallParams);
    if (!pState) return FALSE;
    *DeviceInstallParams = pState->params;
    return TRUE;
}

BOOL SetupDiSetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_W DeviceInstallParams) {
    MemberState* pState = InstallParamsState(DeviceInfoSet, DeviceInfoData, DeviceInstallParams);
    if (!pState) return FALSE;
    // Everything the caller gave is stored, FlagsEx included, so the flags must be set before
    // SetupDiBuildDriverInfoList to take effect.
    pState->params = *DeviceInstallParams;
    return TRUE;
}

// Rebuilds the member's list from scratch on each call. Take drivers A (installed), B (excluded)
// and C: with no flags the list is A and C, with DI_FLAGSEX_INSTALLEDDRIVER it is A only, and
// adding DI_FLAGSEX_ALLOWEXCLUDEDDRVS also admits B.
BOOL SetupDiBuildDriverInfoList(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD DriverType) {
    if (!SetOf(DeviceInfoSet)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!DeviceInfoData || DriverType != SPDIT_COMPATDRIVER) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const nk::sim::DeviceNode* pNode = MemberOf(DeviceInfoSet, DeviceInfoData);
    if (!pNode) return FALSE;
    if (nk::plat::InjectedFailureSetsLastError("SetupDiBuildDriverInfoList")) return FALSE;
    MemberState& state = SetOf(DeviceInfoSet)->states[DeviceInfoData->Reserved];
    const DWORD dwFlagsEx = state.params.FlagsEx;
    state.drivers.clear();
    for (const auto& driver : pNode->compatibleDrivers) {
        if ((dwFlagsEx & DI_FLAGSEX_INSTALLEDDRIVER) && !driver.bInstalled) continue;
        if (!(dwFlagsEx & DI_FLAGSEX_ALLOWEXCLUDEDDRVS) && driver.bExcluded) continue;
        state.drivers.push_back(driver);
    }
    return TRUE;
}

// Reads the list that SetupDiBuildDriverInfoList built. Before a build, or after a destroy, index
// 0 already gives ERROR_NO_MORE_ITEMS. Date and version are always zero.
BOOL SetupDiEnumDriverInfoW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD DriverType,
                            DWORD MemberIndex, PSP_DRVINFO_DATA_W DriverInfoData) {
    if (!DeviceInfoData || DriverType != SPDIT_COMPATDRIVER) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MemberState* pState = StateOf(DeviceInfoSet, DeviceInfoData);
    if (!pState) return FALSE;
    if (!DriverInfoData || DriverInfoData->cbSize != sizeof(SP_DRVINFO_DATA_W)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (MemberIndex >= pState->drivers.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    const nk::sim::CompatibleDriver& driver = pState->drivers[MemberIndex];
    DriverInfoData->DriverType = SPDIT_COMPATDRIVER;
    DriverInfoData->Reserved = MemberIndex;
    CopyField(DriverInfoData->Description, driver.description);
    CopyField(DriverInfoData->MfgName, driver.manufacturer);
    CopyField(DriverInfoData->ProviderName, driver.provider);
    DriverInfoData->DriverDate = FILETIME{};
    DriverInfoData->DriverVersion = 0;
    return TRUE;
}

// Empties only the driver list; the member's install parameters stay.
BOOL SetupDiDestroyDriverInfoList(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD DriverType) {
    if (!DeviceInfoData || DriverType != SPDIT_COMPATDRIVER) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MemberState* pState = StateOf(DeviceInfoSet, DeviceInfoData);
    if (!pState) return FALSE;
    pState->drivers.clear();
    return TRUE;
}

// A null or empty ID gives the root, 1. Any other ID gives its position in the machine's current
// list plus 2, so removing a device renumbers every node after it.
CONFIGRET CM_Locate_DevNodeW(PDEVINST pdnDevInst, DEVINSTID_W pDeviceID, ULONG) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pdnDevInst) return CR_FAILURE;
    *pdnDevInst = 0;
    DWORD dwError = 0;
    if (!pMachine || nk::plat::InjectedFailure("CM_Locate_DevNodeW", &dwError)) return CR_FAILURE;
    if (!pDeviceID || !*pDeviceID) {
        *pdnDevInst = kRootDevInst;
        return CR_SUCCESS;
    }
    std::lock_guard lock(pMachine->devices.Mutex());
    const auto& nodes = pMachine->devices.nodes;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (FoldName(nodes[i].instanceId) == FoldName(nk::plat::Wide(pDeviceID))) {
            *pdnDevInst = static_cast<DEVINST>(i + 2);
            return CR_SUCCESS;
        }
    return CR_NO_SUCH_DEVNODE;
}

// Valid numbers run from 1 to the node count plus 1; with 3 nodes, 4 succeeds and 5 gives
// CR_NO_SUCH_DEVNODE. Only the root counts a re-enumeration; other valid nodes succeed without
// effect.
CONFIGRET CM_Reenumerate_DevNode(DEVINST dnDevInst, ULONG) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    DWORD dwError = 0;
    if (!pMachine || nk::plat::InjectedFailure("CM_Reenumerate_DevNode", &dwError)) return CR_FAILURE;
    std::lock_guard lock(pMachine->devices.Mutex());
    if (dnDevInst == 0 || dnDevInst > pMachine->devices.nodes.size() + 1) return CR_NO_SUCH_DEVNODE;
    if (dnDevInst == kRootDevInst) ++pMachine->devices.nReenumerations;
    return CR_SUCCESS;
}
