// setupapi.h - device information sets and the configuration manager of the simulated platform.
//
// Devices are the machine's device nodes (nk::sim::DeviceTree). A device information set is a
// snapshot of the matching nodes taken when it is made; removing a device takes its node out
// of the machine and records its instance id in DeviceTree::removed. The root node's
// re-enumeration only counts (DeviceTree::nReenumerations): no device appears by it.
// Failable by name (FailurePlan::FailCall): SetupDiGetClassDevsW, SetupDiEnumDeviceInfo,
// SetupDiGetDeviceRegistryPropertyW, SetupDiRemoveDevice, SetupDiOpenDevRegKey,
// SetupDiBuildDriverInfoList, CM_Locate_DevNodeW, CM_Reenumerate_DevNode.
#pragma once

#include "nk/winbase.h"
#include "nk/winreg.h"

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

// ---- a device's registry key, install parameters and compatible drivers -----------------------
#define DICS_FLAG_GLOBAL 0x00000001
#define DIREG_DEV 0x00000001
// The device's hardware key "HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\<instance id>\Device
// Parameters", opened with samDesired for the registry calls (close it with RegCloseKey).
// The key is made when missing and its "PortName" (REG_SZ) is set from the device node when the
// node has one. Only DICS_FLAG_GLOBAL with DIREG_DEV: other scopes or key types give
// ERROR_INVALID_FLAGS. INVALID_HANDLE_VALUE with the last error on failure.
HKEY SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope, DWORD HwProfile,
                          DWORD KeyType, REGSAM samDesired);
#define ERROR_INVALID_FLAGS 1004L

typedef ULONGLONG DWORDLONG;
typedef PVOID HSPFILEQ;
typedef struct _SP_DEVINSTALL_PARAMS_W {
    DWORD cbSize;
    DWORD Flags;
    DWORD FlagsEx;
    HWND hwndParent;
    PVOID InstallMsgHandler;  // a file-queue callback; not called here
    PVOID InstallMsgHandlerContext;
    HSPFILEQ FileQueue;
    ULONG_PTR ClassInstallReserved;
    DWORD Reserved;
    WCHAR DriverPath[MAX_PATH];
} SP_DEVINSTALL_PARAMS_W, *PSP_DEVINSTALL_PARAMS_W;
// The driver list holds only the drivers installed for the device.
#define DI_FLAGSEX_INSTALLEDDRIVER 0x04000000L
// Drivers marked as excluded from selection are listed too.
#define DI_FLAGSEX_ALLOWEXCLUDEDDRVS 0x00000800L
// The install parameters of a member of the set (all zero when the set is made); they are
// kept per set and member and read when the member's driver list is built.
// ERROR_INVALID_USER_BUFFER when cbSize is not the record's size.
BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_W DeviceInstallParams);
BOOL SetupDiSetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_W DeviceInstallParams);

#define SPDIT_COMPATDRIVER 0x00000002
#define LINE_LEN 256
typedef struct _SP_DRVINFO_DATA_V2_W {
    DWORD cbSize;
    DWORD DriverType;
    ULONG_PTR Reserved;
    WCHAR Description[LINE_LEN];
    WCHAR MfgName[LINE_LEN];
    WCHAR ProviderName[LINE_LEN];
    FILETIME DriverDate;
    DWORDLONG DriverVersion;
} SP_DRVINFO_DATA_V2_W, *PSP_DRVINFO_DATA_V2_W;
typedef SP_DRVINFO_DATA_V2_W SP_DRVINFO_DATA_W;
typedef PSP_DRVINFO_DATA_V2_W PSP_DRVINFO_DATA_W;
// Builds the member's compatible-driver list (SPDIT_COMPATDRIVER only, for one member; other
// types or a NULL member give ERROR_INVALID_PARAMETER) from the device node's compatible
// drivers, as the member's install parameters select them (DI_FLAGSEX_INSTALLEDDRIVER,
// DI_FLAGSEX_ALLOWEXCLUDEDDRVS). Texts longer than a field are cut to LINE_LEN - 1 characters.
BOOL SetupDiBuildDriverInfoList(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD DriverType);
// Driver MemberIndex of the member's built list; FALSE with ERROR_NO_MORE_ITEMS past its end or
// when no list was built; ERROR_INVALID_USER_BUFFER when cbSize is not the record's size.
// Deviation: DriverDate and DriverVersion are zero (the nodes hold no dates or versions).
BOOL SetupDiEnumDriverInfoW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD DriverType,
                            DWORD MemberIndex, PSP_DRVINFO_DATA_W DriverInfoData);
// Drops the member's built list; enumeration then ends at once.
BOOL SetupDiDestroyDriverInfoList(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD DriverType);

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

// ==== INF files and the system INF store ======================================================
// (platform/src/devices/inf.cpp) The store is the folder "inf" of the Windows folder on the
// machine's disk; its OEM copies are named oem<N>.inf. INF text is UTF-16LE (with FF FE) or
// ANSI. Understood: [section] headers, lines "key = value" (the key may be quoted), lines
// without a key, comments from ';' outside quotes. Section and key names compare without
// regard to case. Failable by name: SetupGetInfFileListW, SetupOpenInfFileW,
// SetupUninstallOEMInfW.
typedef PVOID HINF;
typedef UINT* PUINT;
typedef struct _INFCONTEXT {
    PVOID Inf;
    PVOID CurrentInf;
    UINT Section;  // index of the section in the file
    UINT Line;     // index of the line in its section
} INFCONTEXT, *PINFCONTEXT;

#define INF_STYLE_NONE 0x00000000
#define INF_STYLE_OLDNT 0x00000001
#define INF_STYLE_WIN4 0x00000002
#define SUOI_FORCEDELETE 0x00000001
#define ERROR_WRONG_INF_STYLE 0xE0000100L
#define ERROR_SECTION_NOT_FOUND 0xE0000101L
#define ERROR_LINE_NOT_FOUND 0xE0000102L

// The names (no folder) of the INF files of DirectoryPath (NULL: the store) whose style is in
// InfStyle (Windows-4: a [Version] section with a "Signature"; old NT: any other INF), as a
// zero-separated list ending in two zeros. *RequiredSize in characters; a too small buffer
// fails with ERROR_INSUFFICIENT_BUFFER. A missing folder gives an empty list.
BOOL SetupGetInfFileListW(PCWSTR DirectoryPath, DWORD InfStyle, PWSTR ReturnBuffer, DWORD ReturnBufferSize,
                          PDWORD RequiredSize);
// Opens and reads an INF; a name without a folder is looked for in the store. Answers
// INVALID_HANDLE_VALUE with the last error (ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION,
// ERROR_WRONG_INF_STYLE when its style is not in InfStyle). InfClass and ErrorLine are ignored.
HINF SetupOpenInfFileW(PCWSTR FileName, PCWSTR InfClass, DWORD InfStyle, PUINT ErrorLine);
// The first line of the section, or its first line with that key (Key NULL: any line).
// ERROR_SECTION_NOT_FOUND / ERROR_LINE_NOT_FOUND when there is none.
BOOL SetupFindFirstLineW(HINF InfHandle, PCWSTR Section, PCWSTR Key, PINFCONTEXT Context);
void SetupCloseInfFile(HINF InfHandle);
// Removes an OEM INF (a name "oem*.inf" without folder, else ERROR_INVALID_PARAMETER) and its
// precompiled ".pnf" from the store. ERROR_FILE_NOT_FOUND when it is not there. Deviation: no
// device is bound to an INF here, so the in-use refusal without SUOI_FORCEDELETE never occurs.
// Programs look it up by name (GetProcAddress of setupapi), see nk/winproc.h.
BOOL SetupUninstallOEMInfW(PCWSTR InfFileName, DWORD Flags, PVOID Reserved);

// ---- copying an INF into the store (platform/src/devices/inf.cpp) --------------------------------
#define SPOST_NONE 0
#define SPOST_PATH 1
#define SPOST_URL 2
#define SP_COPY_REPLACEONLY 0x0000002
#define SP_COPY_NOOVERWRITE 0x0000008
// Copies the INF (a Windows path, relative to the current folder) into the store as the next
// free oem<N>.inf and answers its full path. An INF of the same text already in the store keeps
// its name: with SP_COPY_NOOVERWRITE the call fails with ERROR_FILE_EXISTS and still answers
// that name; with SP_COPY_REPLACEONLY it is replaced, and without one it fails with
// ERROR_FILE_NOT_FOUND. ERROR_INSUFFICIENT_BUFFER (with *RequiredSize) when the name does not
// fit. Failable by name. Deviation: the PNF and the catalog are not made.
BOOL SetupCopyOEMInfW(PCWSTR SourceInfFileName, PCWSTR OEMSourceMediaLocation, DWORD OEMSourceMediaType,
                      DWORD CopyStyle, PWSTR DestinationInfFileName, DWORD DestinationInfFileNameSize,
                      PDWORD RequiredSize, PWSTR* DestinationInfFileNameComponent);
