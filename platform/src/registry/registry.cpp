// Registry calls of the simulated platform (see nk/winreg.h for the views and the deviations).
#include "base/handles.h"
#include "nk/winreg.h"
#include "system/calls.h"

namespace {

using nk::plat::Wide;
using nk::sim::FoldName;

// Handle object behind every HKEY this file hands out for an opened key. It stores the resolved
// path rather than the key itself, so a key deleted while the handle is open shows up later as
// ERROR_KEY_DELETED from KeyOf.
struct KeyHandle : nk::plat::HandleObject {
    // Any WOW6432Node that ResolvePath inserted is already part of this path. Keys opened relative
    // to this handle are built from it, and ResolvePath does not insert the node a second time.
    std::u16string path;  // physical
    // Keys opened relative to this handle inherit this view unless their own samDesired carries a
    // KEY_WOW64_* flag.
    bool b32View = false;  // opened in the 32-bit view of a WOW64 process
    // Holds the samDesired given at open or create, as asked. Only MayChangeValues reads it.
    REGSAM samGranted = KEY_ALL_ACCESS;
};

// Rights that change a key or its values.
constexpr REGSAM kChangingRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER |
    GENERIC_WRITE | GENERIC_ALL;

// Names the four hives a caller may pass directly. The name also serves as the first part of every
// physical path. Any other handle gets null, and callers then look it up as a KeyHandle.
const char16_t* PredefinedName(HKEY hKey) {
    if (hKey == HKEY_LOCAL_MACHINE) return u"HKEY_LOCAL_MACHINE";
    if (hKey == HKEY_CURRENT_USER) return u"HKEY_CURRENT_USER";
    if (hKey == HKEY_CLASSES_ROOT) return u"HKEY_CLASSES_ROOT";
    if (hKey == HKEY_USERS) return u"HKEY_USERS";
    return nullptr;
}

// Keys below HKEY_LOCAL_MACHINE\SOFTWARE that both views share (the ones of Windows' list that
// a program of this kind may meet), each with everything below it.
const char16_t* const kSharedKeys[] = {
    u"SOFTWARE\\Clients",
    u"SOFTWARE\\Microsoft\\Cryptography\\Services",
    u"SOFTWARE\\Microsoft\\Driver Signing",
    u"SOFTWARE\\Microsoft\\Non-Driver Signing",
    u"SOFTWARE\\Microsoft\\SystemCertificates",
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths",
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Group Policy",
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies",
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup",
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports",
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print",
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones",
    u"SOFTWARE\\Policies",
    u"SOFTWARE\\RegisteredApplications",
};

// parts: HKEY_LOCAL_MACHINE, SOFTWARE, ... (a key of the 64-bit view's path).
bool IsSharedKey(const std::vector<std::u16string>& parts) {
    // parts[0] is the hive, so shared[i] is compared with parts[i + 1]. A key matches when the
    // shared path is a prefix of it, so keys below a shared key are shared too. Names are folded,
    // so case does not matter.
    for (const char16_t* pszShared : kSharedKeys) {
        const auto shared = nk::sim::SplitRegPath(pszShared);
        // The key needs the hive plus every part of the shared path. For example,
        // SOFTWARE\\Policies has 2 parts, so only keys of 3 or more parts can match it.
        if (parts.size() < shared.size() + 1) continue;
        bool bMatch = true;
        for (size_t i = 0; i < shared.size() && bMatch; ++i) bMatch = FoldName(parts[i + 1]) == FoldName(shared[i]);
        if (bMatch) return true;
    }
    return false;
}

// Works out the physical path of hKey + lpSubKey in the view that samDesired and the base
// ask for. Answers ERROR_SUCCESS or ERROR_INVALID_HANDLE.
LSTATUS ResolvePath(nk::sim::Machine& machine, HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired,
                    std::u16string& path, bool& b32View) {
    // A hive handle starts in the process's default view, which is 32-bit only under WOW64. An
    // opened handle keeps the view it was opened in.
    if (const char16_t* pszHive = PredefinedName(hKey)) {
        path = pszHive;
        b32View = machine.UnderWow64();
    } else if (auto* pHandle = nk::plat::LookupHandleAs<KeyHandle>(reinterpret_cast<HANDLE>(hKey))) {
        path = pHandle->path;
        b32View = pHandle->b32View;
    } else {
        return ERROR_INVALID_HANDLE;
    }
    // Explicit flags override the inherited view. KEY_WOW64_32KEY counts only when os.bWow64 is
    // set. If both flags are passed on such an OS, the 32-bit view wins because it is applied
    // second.
    if (samDesired & KEY_WOW64_64KEY) b32View = false;
    if ((samDesired & KEY_WOW64_32KEY) && machine.os.bWow64) b32View = true;
    // The subkey is joined to the base path before splitting, so a subkey spanning several levels
    // is examined part by part below.
    auto parts = nk::sim::SplitRegPath(path + u"\\" + Wide(lpSubKey));
    // Redirection applies only to HKEY_LOCAL_MACHINE\\SOFTWARE and keys below it in the 32-bit
    // view. It skips paths that already name WOW6432Node and the shared keys. For example,
    // HKEY_LOCAL_MACHINE\\SOFTWARE\\X becomes HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\X, while
    // SOFTWARE\\Policies\\X stays as given.
    if (b32View && parts.size() >= 2 && FoldName(parts[0]) == u"HKEY_LOCAL_MACHINE" &&
        FoldName(parts[1]) == u"SOFTWARE" && (parts.size() == 2 || FoldName(parts[2]) != u"WOW6432NODE") &&
        !IsSharedKey(parts))
        parts.insert(parts.begin() + 2, u"WOW6432Node");
    // Rebuilds the path with single backslashes. Each part keeps the caller's spelling; only the
    // comparisons above use folded names.
    path.clear();
    for (const auto& part : parts) path += (path.empty() ? u"" : u"\\") + part;
    return ERROR_SUCCESS;
}

// The key behind a handle (predefined or opened), or an error.
LSTATUS KeyOf(nk::sim::Machine& machine, HKEY hKey, nk::sim::RegKey*& pKey) {
    // This function takes no subkey and applies no view, because the stored handle path is already
    // physical.
    std::u16string path;
    if (const char16_t* pszHive = PredefinedName(hKey))
        path = pszHive;
    else if (auto* pHandle = nk::plat::LookupHandleAs<KeyHandle>(reinterpret_cast<HANDLE>(hKey)))
        path = pHandle->path;
    else
        return ERROR_INVALID_HANDLE;
    // Every caller holds the registry mutex here, since the pointer returned points into the
    // registry. A missing key means it was deleted after the handle was opened.
    pKey = machine.registry.Find(path);
    return pKey ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Registers a new KeyHandle and returns its HANDLE value as the HKEY. RegCloseKey is the call that
// closes it.
HKEY NewHandle(const std::u16string& path, bool b32View, REGSAM samGranted) {
    auto pHandle = std::make_unique<KeyHandle>();
    pHandle->path = path;
    pHandle->b32View = b32View;
    pHandle->samGranted = samGranted;
    return reinterpret_cast<HKEY>(nk::plat::RegisterHandle(std::move(pHandle)));
}

// Common start of every call: the machine and the failure plan.
LSTATUS Begin(const char* pszCall, nk::sim::Machine*& pMachine) {
    // Fails with ERROR_NOT_SUPPORTED when no simulated machine is current. Otherwise a failure
    // planned for pszCall becomes the call's own result, returned before the registry is touched.
    pMachine = nk::sim::CurrentMachine();
    if (!pMachine) return ERROR_NOT_SUPPORTED;
    DWORD dwError = 0;
    if (nk::plat::InjectedFailure(pszCall, &dwError)) return static_cast<LSTATUS>(dwError);
    return ERROR_SUCCESS;
}

// Whether the running program's token may change the key at path with the rights asked.
bool MayOpenKey(const nk::sim::Machine& machine, const std::u16string& path, REGSAM samDesired) {
    // Reading needs no check. Any changing right, including GENERIC_WRITE or GENERIC_ALL, requires
    // MayChangeKey. For example, KEY_READ on HKEY_LOCAL_MACHINE\\SOFTWARE passes for every token,
    // while KEY_SET_VALUE there fails for a standard user.
    return !(samDesired & kChangingRights) || machine.MayChangeKey(path);
}

// A value may be set or deleted through a handle opened with KEY_SET_VALUE (predefined keys:
// when the token may change the hive).
LSTATUS MayChangeValues(const nk::sim::Machine& machine, HKEY hKey) {
    // Predefined handles carry no granted rights, so the token's right to change the hive decides.
    if (const char16_t* pszHive = PredefinedName(hKey))
        return machine.MayChangeKey(pszHive) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    auto* pHandle = nk::plat::LookupHandleAs<KeyHandle>(reinterpret_cast<HANDLE>(hKey));
    if (!pHandle) return ERROR_INVALID_HANDLE;
    // An opened handle is judged only by the rights recorded when it was opened or created; the
    // token is not consulted again.
    return (pHandle->samGranted & (KEY_SET_VALUE | GENERIC_WRITE | GENERIC_ALL)) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    nk::sim::Machine* pMachine = nullptr;
    // The output is cleared before any other check, so every later failure leaves *phkResult null.
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (LSTATUS ls = Begin("RegOpenKeyExW", pMachine); ls != ERROR_SUCCESS) return ls;
    std::u16string path;
    bool b32View = false;
    if (LSTATUS ls = ResolvePath(*pMachine, hKey, lpSubKey, samDesired, path, b32View); ls != ERROR_SUCCESS)
        return ls;
    std::lock_guard lock(pMachine->registry.Mutex());
    // A missing key is reported before access is checked. A standard user asking to write to a
    // missing key therefore gets ERROR_FILE_NOT_FOUND, not ERROR_ACCESS_DENIED.
    if (!pMachine->registry.Find(path)) return ERROR_FILE_NOT_FOUND;
    if (!MayOpenKey(*pMachine, path, samDesired)) return ERROR_ACCESS_DENIED;
    *phkResult = NewHandle(path, b32View, samDesired);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD dwOptions, REGSAM samDesired,
                        LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    nk::sim::Machine* pMachine = nullptr;
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (LSTATUS ls = Begin("RegCreateKeyExW", pMachine); ls != ERROR_SUCCESS) return ls;
    std::u16string path;
    bool b32View = false;
    if (LSTATUS ls = ResolvePath(*pMachine, hKey, lpSubKey, samDesired, path, b32View); ls != ERROR_SUCCESS)
        return ls;
    if (nk::sim::SplitRegPath(path).size() < 2) return ERROR_INVALID_PARAMETER;  // no new hives
    std::lock_guard lock(pMachine->registry.Mutex());
    // Whether the key existed decides both the access check and the disposition. It is read under
    // the same lock as Create.
    bool bExisted = pMachine->registry.Find(path) != nullptr;
    // An existing key is checked like an open with samDesired. A new key needs KEY_CREATE_SUB_KEY,
    // a changing right, so MayChangeKey must pass even when samDesired only asks to read.
    if (!MayOpenKey(*pMachine, path, bExisted ? samDesired : KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    nk::sim::RegKey& key = pMachine->registry.Create(path);
    // Volatility is set only on a new key. Opening an existing key with REG_OPTION_VOLATILE leaves
    // its flag unchanged.
    if (!bExisted) key.bVolatile = (dwOptions & REG_OPTION_VOLATILE) != 0;
    if (lpdwDisposition) *lpdwDisposition = bExisted ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *phkResult = NewHandle(path, b32View, samDesired);
    return ERROR_SUCCESS;
}

// Creates or opens the key with full access in the caller's default view, without reporting the
// disposition.
LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    return RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, phkResult,
                           nullptr);
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    nk::sim::Machine* pMachine = nullptr;
    if (LSTATUS ls = Begin("RegSetValueExW", pMachine); ls != ERROR_SUCCESS) return ls;
    // Null data with a zero size stores an empty value; null data with a nonzero size is refused.
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    // Rights are checked before the key is looked up. On a deleted key, a handle without
    // KEY_SET_VALUE therefore gets ERROR_ACCESS_DENIED, and one with it gets ERROR_KEY_DELETED.
    if (LSTATUS ls = MayChangeValues(*pMachine, hKey); ls != ERROR_SUCCESS) return ls;
    std::lock_guard lock(pMachine->registry.Mutex());
    nk::sim::RegKey* pKey = nullptr;
    if (LSTATUS ls = KeyOf(*pMachine, hKey, pKey); ls != ERROR_SUCCESS) return ls;
    std::u16string name = Wide(lpValueName);
    // Values are keyed by folded name, so lookups ignore case, while the caller's spelling is
    // stored in the value. Setting an existing name replaces its spelling, type and data.
    pKey->values[FoldName(name)] = nk::sim::RegValue{name, dwType, std::vector<BYTE>(lpData, lpData + cbData)};
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
    nk::sim::Machine* pMachine = nullptr;
    if (LSTATUS ls = Begin("RegQueryValueExW", pMachine); ls != ERROR_SUCCESS) return ls;
    // A buffer without a size is refused. A size without a buffer is a size query, answered below.
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(pMachine->registry.Mutex());
    nk::sim::RegKey* pKey = nullptr;
    if (LSTATUS ls = KeyOf(*pMachine, hKey, pKey); ls != ERROR_SUCCESS) return ls;
    auto it = pKey->values.find(FoldName(Wide(lpValueName)));
    if (it == pKey->values.end()) return ERROR_FILE_NOT_FOUND;
    const auto& data = it->second.data;
    if (lpType) *lpType = it->second.dwType;
    // Without lpcbData, only the type is reported.
    if (!lpcbData) return ERROR_SUCCESS;
    // The incoming size is kept as the buffer size, and *lpcbData is then set to the value's size
    // before the buffer is checked. For example, a 12-byte value with *lpcbData = 8 returns
    // ERROR_MORE_DATA with *lpcbData = 12 and lpData untouched.
    DWORD cbBuffer = *lpcbData;
    *lpcbData = static_cast<DWORD>(data.size());
    if (!lpData) return ERROR_SUCCESS;
    if (cbBuffer < data.size()) return ERROR_MORE_DATA;
    std::copy(data.begin(), data.end(), lpData);
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    nk::sim::Machine* pMachine = nullptr;
    if (LSTATUS ls = Begin("RegDeleteValueW", pMachine); ls != ERROR_SUCCESS) return ls;
    if (LSTATUS ls = MayChangeValues(*pMachine, hKey); ls != ERROR_SUCCESS) return ls;
    std::lock_guard lock(pMachine->registry.Mutex());
    nk::sim::RegKey* pKey = nullptr;
    if (LSTATUS ls = KeyOf(*pMachine, hKey, pKey); ls != ERROR_SUCCESS) return ls;
    // The folded name removes the value whatever case the caller uses. An absent name gives
    // ERROR_FILE_NOT_FOUND.
    return pKey->values.erase(FoldName(Wide(lpValueName))) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

namespace {
// Shared by the three delete calls. Only SHDeleteKeyW deletes recursively, and only
// RegDeleteKeyExW passes view flags.
LSTATUS DeleteKey(const char* pszCall, HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, bool bRecursive) {
    nk::sim::Machine* pMachine = nullptr;
    if (LSTATUS ls = Begin(pszCall, pMachine); ls != ERROR_SUCCESS) return ls;
    std::u16string path;
    bool b32View = false;
    if (LSTATUS ls = ResolvePath(*pMachine, hKey, lpSubKey, samDesired, path, b32View); ls != ERROR_SUCCESS)
        return ls;
    std::lock_guard lock(pMachine->registry.Mutex());
    nk::sim::RegKey* pKey = pMachine->registry.Find(path);
    // A missing key is reported before the hive and token checks.
    if (!pKey) return ERROR_FILE_NOT_FOUND;
    if (nk::sim::SplitRegPath(path).size() < 2) return ERROR_ACCESS_DENIED;  // a hive
    if (!pMachine->MayChangeKey(path)) return ERROR_ACCESS_DENIED;
    // A non-recursive delete of a key that still has subkeys fails with ERROR_ACCESS_DENIED and
    // changes nothing.
    if (!bRecursive && !pKey->subkeys.empty()) return ERROR_ACCESS_DENIED;
    // Handles still open on the deleted key keep their path, so later calls through them get
    // ERROR_KEY_DELETED from KeyOf.
    pMachine->registry.Delete(path, bRecursive);
    return ERROR_SUCCESS;
}
}  // namespace

// No view flags are passed, so the key is looked up in the caller's default view.
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) { return DeleteKey("RegDeleteKeyW", hKey, lpSubKey, 0, false); }

LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD) {
    return DeleteKey("RegDeleteKeyExW", hKey, lpSubKey, samDesired, false);
}

// Recursive, and in the caller's default view.
LSTATUS SHDeleteKeyW(HKEY hKey, LPCWSTR pszSubKey) { return DeleteKey("SHDeleteKeyW", hKey, pszSubKey, 0, true); }

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    nk::sim::Machine* pMachine = nullptr;
    if (LSTATUS ls = Begin("RegEnumKeyExW", pMachine); ls != ERROR_SUCCESS) return ls;
    // Both the name buffer and its size are required.
    if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(pMachine->registry.Mutex());
    nk::sim::RegKey* pKey = nullptr;
    if (LSTATUS ls = KeyOf(*pMachine, hKey, pKey); ls != ERROR_SUCCESS) return ls;
    // dwIndex counts positions in the iteration order of subkeys. Reaching the end yields
    // ERROR_NO_MORE_ITEMS, and std::advance makes each call walk dwIndex entries.
    if (dwIndex >= pKey->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = pKey->subkeys.begin();
    std::advance(it, dwIndex);
    const std::u16string& name = it->second->name;
    // The incoming size counts the terminator; the outgoing one does not. For example, a subkey
    // named Run needs *lpcchName of at least 4, and after the copy *lpcchName is 3.
    if (*lpcchName < name.size() + 1) {
        *lpcchName = static_cast<DWORD>(name.size());
        return ERROR_MORE_DATA;
    }
    NkWcsCopy(lpName, *lpcchName, name.c_str());
    *lpcchName = static_cast<DWORD>(name.size());
    // No classes or write times are kept, so the class comes back empty and the time as zero.
    if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
    if (lpcchClass) *lpcchClass = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
    // Closing a predefined hive is accepted and does nothing. Any other value must be a registered
    // KeyHandle.
    if (PredefinedName(hKey)) return ERROR_SUCCESS;
    if (!nk::plat::LookupHandleAs<KeyHandle>(reinterpret_cast<HANDLE>(hKey))) return ERROR_INVALID_HANDLE;
    nk::plat::CloseRegisteredHandle(reinterpret_cast<HANDLE>(hKey));
    return ERROR_SUCCESS;
}
