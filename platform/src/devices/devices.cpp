// Device information sets and the configuration manager of the simulated platform
// (see nk/setupapi.h).
#include <algorithm>
#include <cstring>

#include "base/handles.h"
#include "nk/setupapi.h"
#include "system/calls.h"

namespace {

using nk::sim::FoldName;

struct DeviceSet : nk::plat::HandleObject {
    std::vector<nk::sim::DeviceNode> nodes;  // snapshot when the set was made
};

struct ClassGuid {
    const char16_t* pszClass;
    GUID guid;
};
const ClassGuid kClasses[] = {
    {u"Ports", {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {u"Printer", {0x4D36E979, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {u"USB", {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}},
};

// Root node is 1; device i of the machine's list is i + 2 at the time of the call.
constexpr DEVINST kRootDevInst = 1;

DeviceSet* SetOf(HDEVINFO h) { return nk::plat::LookupHandleAs<DeviceSet>(h); }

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
        if (className.empty()) className = u"?";  // a class without devices here
    }
    auto pSet = std::make_unique<DeviceSet>();
    {
        std::lock_guard lock(pMachine->devices.Mutex());
        for (const auto& node : pMachine->devices.nodes) {
            if (Enumerator && *Enumerator && FoldName(node.enumerator) != FoldName(nk::plat::Wide(Enumerator))) continue;
            if (!className.empty() && FoldName(node.setupClass) != FoldName(className)) continue;
            pSet->nodes.push_back(node);
        }
    }
    return nk::plat::RegisterHandle(std::move(pSet));
}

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
    DeviceInfoData->DevInst = MemberIndex + 2;
    DeviceInfoData->Reserved = MemberIndex;
    return TRUE;
}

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
            PutMultiSz(data, {Property == SPDRP_DEVICEDESC ? pNode->description : pNode->enumerator});
            data.resize(data.size() - 2);  // one string: a single terminator
            break;
        default: SetLastError(ERROR_INVALID_DATA); return FALSE;
    }
    if (RequiredSize) *RequiredSize = static_cast<DWORD>(data.size());
    if (PropertyRegDataType) *PropertyRegDataType = dwType;
    if (!PropertyBuffer || PropertyBufferSize < data.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(PropertyBuffer, data.data(), data.size());
    return TRUE;
}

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
    if (!SetOf(DeviceInfoSet)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    nk::plat::CloseRegisteredHandle(DeviceInfoSet);
    return TRUE;
}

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

CONFIGRET CM_Reenumerate_DevNode(DEVINST dnDevInst, ULONG) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    DWORD dwError = 0;
    if (!pMachine || nk::plat::InjectedFailure("CM_Reenumerate_DevNode", &dwError)) return CR_FAILURE;
    std::lock_guard lock(pMachine->devices.Mutex());
    if (dnDevInst == 0 || dnDevInst > pMachine->devices.nodes.size() + 1) return CR_NO_SUCH_DEVNODE;
    if (dnDevInst == kRootDevInst) ++pMachine->devices.nReenumerations;
    return CR_SUCCESS;
}
