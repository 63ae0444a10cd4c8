// Security calls of the simulated platform (see nk/winsec.h): SIDs, access lists and
// descriptors in the Windows layout, folder access rules recorded in the machine, the token's
// shutdown privilege and the recorded restart.
#include <cstdio>
#include <cstring>

#include "base/handles.h"
#include "nk/winproc.h"
#include "nk/winsec.h"
#include "system/calls.h"

namespace {

// A SID: revision 1, the sub-authority count, the 6-byte authority, the sub-authorities.
struct SidHeader {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
};
// Sub-authorities follow the header directly as DWORDs, the layout SidSize and SidText rely on.
constexpr BYTE kSidRevision = 1;
// Checked both when building and when validating a SID. SidText's fixed array depends on this
// bound.
constexpr BYTE kMaxSubAuthorities = 8;
// The LUID returned for SE_SHUTDOWN_NAME and matched in AdjustTokenPrivileges, with HighPart 0.
constexpr DWORD kShutdownLuid = 19;

// The count is read from the header. For example, 2 sub-authorities give 8 + 2 * 4 = 16 bytes.
size_t SidSize(const void* pSid) {
    return sizeof(SidHeader) + static_cast<const SidHeader*>(pSid)->SubAuthorityCount * sizeof(DWORD);
}

// Checks only the header fields, not the bytes after it.
bool IsValidSid(const void* pSid) {
    auto* p = static_cast<const SidHeader*>(pSid);
    return p && p->Revision == kSidRevision && p->SubAuthorityCount <= kMaxSubAuthorities;
}

// "S-1-5-32-544"
std::u16string SidText(const void* pSid) {
    auto* p = static_cast<const SidHeader*>(pSid);
    uint64_t authority = 0;
    // The six authority bytes are read most significant first. For example, bytes 0,0,0,0,0,5 give
    // authority 5.
    for (BYTE b : p->IdentifierAuthority.Value) authority = (authority << 8) | b;
    std::string text = "S-1-" + std::to_string(authority);
    DWORD sub[kMaxSubAuthorities];
    std::memcpy(sub, p + 1, p->SubAuthorityCount * sizeof(DWORD));
    for (BYTE i = 0; i < p->SubAuthorityCount; ++i) text += "-" + std::to_string(sub[i]);
    return NkFromUtf8(text);
}

// Keeps only the access asked for at open. All privilege state lives in the machine, not in the
// handle.
struct TokenHandle : nk::plat::HandleObject {
    DWORD dwAccess = 0;
};

std::u16string NormalFolderPath(LPCWSTR pszPath) {
    std::u16string path = nk::plat::Wide(pszPath);
    for (auto& c : path)
        if (c == u'/') c = u'\\';
    while (path.size() > 3 && path.back() == u'\\') path.pop_back();
    return path;
}

}  // namespace

// ---- SIDs ------------------------------------------------------------------------------------
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                              DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2,
                              DWORD nSubAuthority3, DWORD nSubAuthority4, DWORD nSubAuthority5,
                              DWORD nSubAuthority6, DWORD nSubAuthority7, PSID* pSid) {
    // When pSid is given, it is cleared first, so every failure leaves it null.
    if (pSid) *pSid = nullptr;
    if (!pIdentifierAuthority || !pSid || nSubAuthorityCount == 0 || nSubAuthorityCount > kMaxSubAuthorities) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (nk::plat::InjectedFailureSetsLastError("AllocateAndInitializeSid")) return FALSE;
    // Only the first nSubAuthorityCount values are stored.
    const DWORD sub[kMaxSubAuthorities] = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
                                           nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
    // Allocated with new[], which is why FreeSid releases with delete[].
    auto* pBytes = new BYTE[sizeof(SidHeader) + nSubAuthorityCount * sizeof(DWORD)];
    SidHeader header{kSidRevision, nSubAuthorityCount, *pIdentifierAuthority};
    std::memcpy(pBytes, &header, sizeof header);
    std::memcpy(pBytes + sizeof header, sub, nSubAuthorityCount * sizeof(DWORD));
    *pSid = pBytes;
    return TRUE;
}

PVOID FreeSid(PSID pSid) {
    delete[] static_cast<BYTE*>(pSid);
    return nullptr;
}

// ---- access lists and descriptors ---------------------------------------------------------------
DWORD SetEntriesInAclW(ULONG cCountOfExplicitEntries, PEXPLICIT_ACCESS_W pListOfExplicitEntries, PACL,
                       PACL* NewAcl) {
    // The old ACL argument is ignored, so the new list holds only the given entries. Zero entries
    // give a bare header.
    if (!NewAcl || (cCountOfExplicitEntries && !pListOfExplicitEntries)) return ERROR_INVALID_PARAMETER;
    *NewAcl = nullptr;
    DWORD dwError = 0;
    if (nk::plat::InjectedFailure("SetEntriesInAclW", &dwError)) return dwError;
    size_t cb = sizeof(ACL);
    // The first pass validates and sizes, so nothing is allocated when an entry is refused. Both
    // GRANT_ACCESS and SET_ACCESS become allow entries.
    for (ULONG i = 0; i < cCountOfExplicitEntries; ++i) {
        const EXPLICIT_ACCESS_W& e = pListOfExplicitEntries[i];
        if (e.Trustee.TrusteeForm != TRUSTEE_IS_SID || !IsValidSid(e.Trustee.ptstrName) ||
            (e.grfAccessMode != GRANT_ACCESS && e.grfAccessMode != SET_ACCESS))
            return ERROR_INVALID_PARAMETER;
        // For example, one entry with a 2-sub-authority SID needs 8 (ACL) + 8 (fixed part) + 16
        // (SID) = 32 bytes.
        cb += offsetof(ACCESS_ALLOWED_ACE, SidStart) + SidSize(e.Trustee.ptstrName);
    }
    // LPTR zero-fills the block; the caller releases it with LocalFree.
    auto* pAcl = static_cast<BYTE*>(LocalAlloc(LPTR, cb));
    if (!pAcl) return ERROR_NOT_ENOUGH_MEMORY;
    ACL header{ACL_REVISION, 0, static_cast<WORD>(cb), static_cast<WORD>(cCountOfExplicitEntries), 0};
    std::memcpy(pAcl, &header, sizeof header);
    BYTE* pAce = pAcl + sizeof(ACL);
    for (ULONG i = 0; i < cCountOfExplicitEntries; ++i) {
        const EXPLICIT_ACCESS_W& e = pListOfExplicitEntries[i];
        const size_t cbSid = SidSize(e.Trustee.ptstrName);
        ACCESS_ALLOWED_ACE ace{};
        ace.Header.AceType = ACCESS_ALLOWED_ACE_TYPE;
        // Only the four inheritance bits are kept. RecordFolderSecurity reads them back as
        // AccessRule inheritance.
        ace.Header.AceFlags = static_cast<BYTE>(e.grfInheritance & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE |
                                                                     NO_PROPAGATE_INHERIT_ACE | INHERIT_ONLY_ACE));
        ace.Header.AceSize = static_cast<WORD>(offsetof(ACCESS_ALLOWED_ACE, SidStart) + cbSid);
        ace.Mask = e.grfAccessPermissions;
        // The fixed part and the SID are written separately, and AceSize advances pAce, so entries
        // of different sizes pack back to back.
        std::memcpy(pAce, &ace, offsetof(ACCESS_ALLOWED_ACE, SidStart));
        std::memcpy(pAce + offsetof(ACCESS_ALLOWED_ACE, SidStart), e.Trustee.ptstrName, cbSid);
        pAce += ace.Header.AceSize;
    }
    *NewAcl = reinterpret_cast<PACL>(pAcl);
    return ERROR_SUCCESS;
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision) {
    // A wrong revision is reported ahead of a null pointer.
    if (!pSecurityDescriptor || dwRevision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(dwRevision != SECURITY_DESCRIPTOR_REVISION ? 1338 /* ERROR_UNKNOWN_REVISION */
                                                                : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Zeroing leaves no DACL and no control bits.
    std::memset(pSecurityDescriptor, 0, sizeof(SECURITY_DESCRIPTOR));
    static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor)->Revision = SECURITY_DESCRIPTOR_REVISION;
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent, PACL pDacl, BOOL) {
    auto* pSd = static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
    if (!pSd || pSd->Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(1338);  // ERROR_UNKNOWN_REVISION
        return FALSE;
    }
    // The DACL pointer is stored, not copied, so the ACL must outlive every use of the descriptor.
    pSd->Dacl = bDaclPresent ? pDacl : nullptr;
    pSd->Control = static_cast<WORD>(bDaclPresent ? (pSd->Control | SE_DACL_PRESENT) : (pSd->Control & ~SE_DACL_PRESENT));
    return TRUE;
}

namespace nk::plat {

void RecordFolderSecurity(LPCWSTR pszPath, LPSECURITY_ATTRIBUTES pSa) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pMachine) return;
    auto* pSd = pSa ? static_cast<const SECURITY_DESCRIPTOR*>(pSa->lpSecurityDescriptor) : nullptr;
    // Without a descriptor, a DACL-present flag or a list, recorded rules are dropped and the
    // folder falls back to defaults and inheritance.
    if (!pSd || !(pSd->Control & SE_DACL_PRESENT) || !pSd->Dacl) {
        pMachine->ForgetFolderSecurity(NormalFolderPath(pszPath));
        return;
    }
    std::vector<nk::sim::AccessRule> rules;
    const BYTE* pAcl = reinterpret_cast<const BYTE*>(pSd->Dacl);
    ACL header;
    std::memcpy(&header, pAcl, sizeof header);
    const BYTE* pAce = pAcl + sizeof(ACL);
    // Entries are walked by AceSize and stop at AceCount or at AclSize, whichever comes first.
    // Every entry is read as an allow entry.
    for (WORD i = 0; i < header.AceCount && pAce < pAcl + header.AclSize; ++i) {
        ACCESS_ALLOWED_ACE ace;
        std::memcpy(&ace, pAce, offsetof(ACCESS_ALLOWED_ACE, SidStart));
        // The SID is turned back into text so it compares with token SIDs in GrantedHostAccess.
        rules.push_back({SidText(pAce + offsetof(ACCESS_ALLOWED_ACE, SidStart)), ace.Mask, ace.Header.AceFlags});
        pAce += ace.Header.AceSize;
    }
    pMachine->SetFolderSecurity(NormalFolderPath(pszPath), std::move(rules));
}

void ForgetFolderSecurity(LPCWSTR pszPath) {
    if (nk::sim::Machine* pMachine = nk::sim::CurrentMachine()) pMachine->ForgetFolderSecurity(NormalFolderPath(pszPath));
}

}  // namespace nk::plat

// ---- token and restart ----------------------------------------------------------------------------
BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
    // Only the current-process pseudo handle is accepted.
    if (!TokenHandle || ProcessHandle != GetCurrentProcess()) {
        SetLastError(TokenHandle ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (nk::plat::InjectedFailureSetsLastError("OpenProcessToken")) return FALSE;
    // Each call makes a new handle carrying whatever access was asked.
    auto pToken = std::make_unique<::TokenHandle>();
    pToken->dwAccess = DesiredAccess;
    *TokenHandle = nk::plat::RegisterHandle(std::move(pToken));
    return TRUE;
}

BOOL LookupPrivilegeValueW(LPCWSTR, LPCWSTR lpName, PLUID lpLuid) {
    if (!lpName || !lpLuid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only the shutdown privilege is known, matched without regard to case. The system name is
    // ignored.
    if (NkWcsICmp(lpName, SE_SHUTDOWN_NAME) != 0) {
        SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return FALSE;
    }
    *lpLuid = LUID{kShutdownLuid, 0};
    return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState, DWORD,
                           PTOKEN_PRIVILEGES, PDWORD ReturnLength) {
    auto* pToken = nk::plat::LookupHandleAs<::TokenHandle>(TokenHandle);
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pToken || !pMachine) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The handle must have been opened with TOKEN_ADJUST_PRIVILEGES.
    if (!(pToken->dwAccess & TOKEN_ADJUST_PRIVILEGES)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (nk::plat::InjectedFailureSetsLastError("AdjustTokenPrivileges")) return FALSE;
    if (ReturnLength) *ReturnLength = 0;
    // Disabling all clears the shutdown privilege and ignores NewState.
    if (DisableAllPrivileges) {
        pMachine->shutdownPrivilegeEnabled = false;
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (!NewState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool bNotAll = false;
    // The shutdown LUID changes the flag only when os.bShutdownPrivilegeHeld is set; anything else
    // marks not-all. For example, entries for shutdown and another LUID enable shutdown, return
    // TRUE and set ERROR_NOT_ALL_ASSIGNED.
    for (DWORD i = 0; i < NewState->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& p = NewState->Privileges[i];
        if (p.Luid.LowPart == kShutdownLuid && p.Luid.HighPart == 0 && pMachine->os.bShutdownPrivilegeHeld)
            pMachine->shutdownPrivilegeEnabled = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
        else
            bNotAll = true;
    }
    // The last error is set even on success, so callers can detect ERROR_NOT_ALL_ASSIGNED after
    // TRUE.
    SetLastError(bNotAll ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
    return TRUE;
}

BOOL ExitWindowsEx(UINT uFlags, DWORD dwReason) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pMachine) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // Only a bare EWX_LOGOFF skips the privilege check. For example, EWX_LOGOFF | EWX_FORCE still
    // needs shutdown enabled through AdjustTokenPrivileges.
    if (!pMachine->shutdownPrivilegeEnabled && uFlags != EWX_LOGOFF) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    if (nk::plat::InjectedFailureSetsLastError("ExitWindowsEx")) return FALSE;
    // Nothing shuts down. The request is recorded as a launch of kind ExitWindowsEx, with flags
    // and reason in hex.
    char sz[64];
    std::snprintf(sz, sizeof sz, "flags=0x%x reason=0x%x", uFlags, dwReason);
    nk::sim::Launch launch;
    launch.kind = "ExitWindowsEx";
    launch.parameters = NkFromUtf8(sz);
    pMachine->RecordLaunch(std::move(launch));
    return TRUE;
}
