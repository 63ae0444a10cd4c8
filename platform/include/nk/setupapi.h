// setupapi.h - device information sets and the configuration manager of the simulated platform.
//
// Devices are the machine's device nodes (nk::sim::DeviceTree). A device information set is a
// snapshot of the matching nodes taken when it is made; removing a device takes its node out
// of the machine and records its instance id in DeviceTree::removed. The root node's
// re-enumeration only counts (DeviceTree::nReenumerations): no device appears by it.
// Failable by name (FailurePlan::FailCall): SetupDiGetClassDevsW, SetupDiEnumDeviceInfo,
// SetupDiGetDeviceRegistryPropertyW, SetupDiRemoveDevice, CM_Locate_DevNodeW,
// CM_Reenumerate_DevNode.
#pragma once

#include "nk/winbase.h"

typedef PVOID HDEVINFO;
typedef DWORD DEVINST;
typedef DEVINST* PDEVINST;
typedef DWORD CONFIGRET;
typedef WCHAR* DEVINSTID_W;

typedef struct _SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010
#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_ENUMERATOR_NAME 0x00000016

// All devices (DIGCF_ALLCLASSES) or those of the class named by ClassGuid's setup class
// (the classes "Ports", "USB", "Printer" are known by their GUIDs), narrowed to an enumerator ("USB", case-insensitive) when
// given. INVALID_HANDLE_VALUE with the last error on failure.
HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, LPCWSTR Enumerator, HWND hwndParent, DWORD Flags);
// FALSE with ERROR_NO_MORE_ITEMS past the last device; ERROR_INVALID_USER_BUFFER (1784) when
// DeviceInfoData->cbSize is not the record's size.
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData);
// SPDRP_HARDWAREID (REG_MULTI_SZ), SPDRP_DEVICEDESC and SPDRP_ENUMERATOR_NAME (REG_SZ).
// ERROR_INSUFFICIENT_BUFFER with *RequiredSize when the buffer is too small; ERROR_INVALID_DATA
// when the device has no such property.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize);
// Removes the device node from the machine; ERROR_NO_SUCH_DEVINST (0xE000020B) when it is gone.
BOOL SetupDiRemoveDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
#define ERROR_INVALID_USER_BUFFER 1784L
#define ERROR_NO_SUCH_DEVINST 0xE000020BL

// ---- configuration manager (cfgmgr32) ---------------------------------------------------------
#define CR_SUCCESS 0x00000000
#define CR_FAILURE 0x00000013
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CM_LOCATE_DEVNODE_NORMAL 0x00000000
#define CM_REENUMERATE_NORMAL 0x00000000
// A NULL or empty id locates the root node (DEVINST 1); other ids: the node of that instance
// id, or CR_NO_SUCH_DEVNODE. A failure injected by name answers CR_FAILURE.
CONFIGRET CM_Locate_DevNodeW(PDEVINST pdnDevInst, DEVINSTID_W pDeviceID, ULONG ulFlags);
CONFIGRET CM_Reenumerate_DevNode(DEVINST dnDevInst, ULONG ulFlags);
