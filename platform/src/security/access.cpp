// Access rules of files, folders and registry keys checked against the running program's token
// (see nk::sim::Machine::GrantedAccess and MayChangeKey in nk/sim.h).
#include <sys/xattr.h>

#include <filesystem>

#include "nk/sim.h"
#include "nk/winsec.h"
#include "system/calls.h"

namespace nk::sim {

namespace {

namespace fs = std::filesystem;

// Rules and tokens compare SIDs as text, so these strings must match exactly what SidText produces
// for recorded rules.
constexpr const char16_t* kAdministrators = u"S-1-5-32-544";
constexpr const char16_t* kUsers = u"S-1-5-32-545";
constexpr const char16_t* kSystem = u"S-1-5-18";
constexpr const char16_t* kEveryone = u"S-1-1-0";
constexpr const char16_t* kAuthenticatedUsers = u"S-1-5-11";
constexpr const char16_t* kInteractive = u"S-1-5-4";
constexpr const char16_t* kCreatorOwner = u"S-1-3-0";
// The printing user of the machine (one standard user is modelled).
constexpr const char16_t* kPrintingUser = u"S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr const char16_t* kTrustedInstaller =
    u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

constexpr DWORD kFull = FILE_ALL_ACCESS;
constexpr DWORD kReadExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
constexpr DWORD kModify = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
constexpr DWORD kAll = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;        // this folder, sub-folders, files
constexpr DWORD kBelow = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE;  // only below it
// Used to keep only the inheritance bits when a rule is passed on.
constexpr DWORD kInheritFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE | INHERIT_ONLY_ACE;

// A folder's own rules; a protected list takes nothing from the folder above.
struct FolderRules {
    // Compared with == against folded chain entries such as C: or C:\\WINDOWS, so it must be
    // written in that folded form.
    const char16_t* pszFoldedPath;
    bool bProtected;
    std::vector<AccessRule> rules;
};

// Rules used for a folder that has none recorded. All three lists are protected, so each starts
// afresh. For example, a standard user's new file in C:\\WINDOWS\\TEMP gets kFull for its owner
// through CREATOR OWNER, while the Users rule, being container-only, does not reach files.
const std::vector<FolderRules>& WindowsDefaults() {
    static const std::vector<FolderRules> defaults = {
        {u"C:",
         true,
         {{kAdministrators, kFull, kAll},
          {kSystem, kFull, kAll},
          {kUsers, kReadExecute, kAll},
          {kAuthenticatedUsers, FILE_ADD_SUBDIRECTORY, 0},
          {kAuthenticatedUsers, kModify, kBelow}}},
        {u"C:\\WINDOWS",
         true,
         {{kTrustedInstaller, kFull, CONTAINER_INHERIT_ACE},
          {kAdministrators, kFull, kAll},
          {kSystem, kFull, kAll},
          {kUsers, kReadExecute, kAll},
          {kCreatorOwner, kFull, kBelow}}},
        {u"C:\\WINDOWS\\TEMP",
         true,
         {{kAdministrators, kFull, kAll},
          {kSystem, kFull, kAll},
          {kUsers, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, CONTAINER_INHERIT_ACE},
          {kCreatorOwner, kFull, kBelow}}},
    };
    return defaults;
}

// Where a file or folder's owner is kept: the SID of the token that created it.
constexpr char kOwnerAttribute[] = "user.nk.owner";

// Reads the owner SID that RecordOwner stored as UTF-8 text. A missing attribute or any read error
// gives an empty owner.
std::u16string OwnerOf(const fs::path& host) {
    char sz[128];
    const ssize_t cb = getxattr(host.c_str(), kOwnerAttribute, sz, sizeof sz);
    return cb > 0 ? NkFromUtf8(std::string(sz, static_cast<size_t>(cb))) : std::u16string();
}

// A CREATOR OWNER rule that reaches an object applies to the object's owner (no owner: to
// nobody); on a folder it is also passed on further down.
void AddInherited(std::vector<AccessRule>& out, AccessRule r, const std::u16string& owner) {
    if (r.sid != kCreatorOwner) {
        out.push_back(std::move(r));
        return;
    }
    // The owner's copy takes effect only when the rule is not inherit-only. The CREATOR OWNER rule
    // itself stays inherit-only, so it travels down but grants nothing here.
    if (!(r.dwInheritance & INHERIT_ONLY_ACE) && !owner.empty()) out.push_back({owner, r.dwMask, 0});
    if (r.dwInheritance & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))
        out.push_back({r.sid, r.dwMask, r.dwInheritance | INHERIT_ONLY_ACE});
}

// The rules a child (folder or file) takes from its folder's list, with the flags they have on it.
std::vector<AccessRule> Inherited(const std::vector<AccessRule>& parent, bool bFolder, const std::u16string& owner) {
    std::vector<AccessRule> out;
    for (const AccessRule& r : parent) {
        const DWORD f = r.dwInheritance;
        // Files take only object-inherit rules, and these arrive as effective rules with no flags.
        if (!bFolder) {
            if (f & OBJECT_INHERIT_ACE) AddInherited(out, {r.sid, r.dwMask, 0}, owner);
            continue;
        }
        // No-propagate stops the rule at this level: a container rule takes effect on the
        // sub-folder and is not passed on.
        if (f & NO_PROPAGATE_INHERIT_ACE) {
            if (f & CONTAINER_INHERIT_ACE) AddInherited(out, {r.sid, r.dwMask, 0}, owner);
        } else if (f & CONTAINER_INHERIT_ACE) {
            // The rule takes effect on the sub-folder and keeps its other flags, so it reaches
            // further down. For example, {Users, kReadExecute, kAll} on C: arrives unchanged on
            // C:\\DATA.
            AddInherited(out, {r.sid, r.dwMask, f & ~INHERIT_ONLY_ACE}, owner);
        } else if (f & OBJECT_INHERIT_ACE) {
            // Passed on to the files below only.
            out.push_back({r.sid, r.dwMask, (f & kInheritFlags) | INHERIT_ONLY_ACE});
        }
    }
    return out;
}

}  // namespace

// Generic rights as they apply to files and folders.
DWORD MapGenericFileRights(DWORD dwMask) {
    // Generic bits are replaced by their file equivalents, and specific bits pass through. For
    // example, GENERIC_READ | DELETE gives FILE_GENERIC_READ | DELETE.
    DWORD dw = dwMask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if (dwMask & GENERIC_READ) dw |= FILE_GENERIC_READ;
    if (dwMask & GENERIC_WRITE) dw |= FILE_GENERIC_WRITE;
    if (dwMask & GENERIC_EXECUTE) dw |= FILE_GENERIC_EXECUTE;
    if (dwMask & GENERIC_ALL) dw |= FILE_ALL_ACCESS;
    return dw;
}

const char* TokenName(Token token) {
    switch (token) {
        case Token::ElevatedAdministrator: return "administrator";
        case Token::StandardUser: return "user";
        case Token::System: return "system";
    }
    return "?";
}

// Each token's owner SID from TokenOwner is among its own SIDs, so CREATOR OWNER rules grant to
// the token that created the object.
std::vector<std::u16string> TokenSids(Token token) {
    switch (token) {
        case Token::ElevatedAdministrator:
            return {kAdministrators, kUsers, kEveryone, kAuthenticatedUsers, kInteractive};
        case Token::StandardUser: return {kPrintingUser, kUsers, kEveryone, kAuthenticatedUsers, kInteractive};
        case Token::System: return {kSystem, kAdministrators, kEveryone, kAuthenticatedUsers};
    }
    return {};
}

std::u16string TokenOwner(Token token) {
    switch (token) {
        case Token::ElevatedAdministrator: return kAdministrators;
        case Token::StandardUser: return kPrintingUser;
        case Token::System: return kSystem;
    }
    return {};
}

DWORD Machine::GrantedHostAccess(const fs::path& hostPath, bool bFolder) const {
    // The Windows path from the disk path below the root: "c/Windows/x" -> C:, C:\WINDOWS, ...
    const fs::path relative = hostPath.lexically_relative(m_rootDir);
    std::vector<std::u16string> chain;
    std::vector<fs::path> hosts;
    // Each part yields the folded Windows path of one level and the matching disk path. For
    // example, root/c/Windows/x gives C:, C:\\WINDOWS and C:\\WINDOWS\\X.
    for (const fs::path& part : relative) {
        const std::u16string name = FoldName(NkFromUtf8(part.string()));
        if (name.empty() || name == u".") continue;
        chain.push_back(chain.empty() ? name + u":" : chain.back() + u"\\" + name);
        hosts.push_back(hosts.empty() ? m_rootDir / part : hosts.back() / part);
    }
    // Nothing is granted for the root itself or for a path that climbs out of it with '..'.
    if (chain.empty() || chain.front() == u"..:") return 0;
    const auto recorded = FolderSecurity();
    std::vector<AccessRule> current;
    bool bAnyRules = false;
    for (size_t i = 0; i < chain.size(); ++i) {
        const bool bLast = i + 1 == chain.size();
        std::vector<AccessRule> list;
        bool bProtected = false;
        const std::vector<AccessRule>* pOwn = nullptr;
        // Recorded rules replace the defaults and are never protected, so they are added to what
        // the level above passes on.
        if (auto it = recorded.find(chain[i]); it != recorded.end()) {
            pOwn = &it->second;
        } else {
            for (const FolderRules& d : WindowsDefaults())
                if (chain[i] == d.pszFoldedPath) {
                    pOwn = &d.rules;
                    bProtected = d.bProtected;
                }
        }
        if (pOwn) {
            bAnyRules = true;
            list = *pOwn;
        }
        // The drive root has nothing to inherit from. The owner is read at each level's own disk
        // path.
        if (!bProtected && i > 0) {
            auto inherited = Inherited(current, bLast ? bFolder : true, OwnerOf(hosts[i]));
            list.insert(list.end(), inherited.begin(), inherited.end());
        }
        current = std::move(list);
    }
    // A drive without rules of its own: nothing is modelled there.
    if (!bAnyRules) return kFull;
    DWORD dwGranted = 0;
    const auto sids = TokenSids(token.load());
    // All rules allow, so the result is the union of the masks of every effective rule whose SID
    // the token holds.
    for (const AccessRule& r : current) {
        if (r.dwInheritance & INHERIT_ONLY_ACE) continue;
        for (const auto& sid : sids)
            if (sid == r.sid) dwGranted |= MapGenericFileRights(r.dwMask);
    }
    return dwGranted;
}

DWORD Machine::GrantedAccess(const std::u16string& winPath, bool bFolder) const {
    return GrantedHostAccess(HostPath(winPath), bFolder);
}

bool Machine::MayChangeKey(const std::u16string& physicalPath) const {
    const auto parts = SplitRegPath(physicalPath);
    // Keys are not rule based. HKEY_CURRENT_USER may always be changed, and everything else by any
    // token but a standard user.
    if (!parts.empty() && FoldName(parts[0]) == u"HKEY_CURRENT_USER") return true;
    return token.load() != Token::StandardUser;
}

}  // namespace nk::sim

namespace nk::plat {

namespace {

// Sets ERROR_ACCESS_DENIED and returns false, so callers can return its result directly.
bool Refused() {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

DWORD Granted(const std::filesystem::path& host, bool bFolder) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    // Without a machine, nothing is restricted.
    return pMachine ? pMachine->GrantedHostAccess(host, bFolder) : FILE_ALL_ACCESS;
}

}  // namespace

bool MayOpen(const std::filesystem::path& host, bool bFolder, DWORD dwDesired) {
    const DWORD dwRights = nk::sim::MapGenericFileRights(dwDesired);
    // Every requested right must be granted; a single missing bit refuses the open.
    if ((dwRights & ~Granted(host, bFolder)) != 0) return Refused();
    std::error_code ec;
    // A file whose owner-write bit is off on disk acts as read-only, and write or append rights
    // are refused even when the rules grant them. If status fails, the file is not treated as
    // read-only.
    const bool bReadOnly =
        !bFolder && (std::filesystem::status(host, ec).permissions() & std::filesystem::perms::owner_write) ==
                        std::filesystem::perms::none;
    if (bReadOnly && !ec && (dwRights & (FILE_WRITE_DATA | FILE_APPEND_DATA))) return Refused();
    return true;
}

bool MayAddTo(const std::filesystem::path& host, bool bFolder) {
    // The parent folder must grant the right to add. For example, a standard user may add files in
    // C:\\WINDOWS\\TEMP but not in C:\\WINDOWS.
    const DWORD dwRight = bFolder ? FILE_ADD_SUBDIRECTORY : FILE_ADD_FILE;
    return (Granted(host.parent_path(), true) & dwRight) ? true : Refused();
}

bool MayDelete(const std::filesystem::path& host, bool bFolder) {
    // DELETE on the object suffices. Otherwise FILE_DELETE_CHILD on its folder is needed.
    if (Granted(host, bFolder) & DELETE) return true;
    return (Granted(host.parent_path(), true) & FILE_DELETE_CHILD) ? true : Refused();
}

}  // namespace nk::plat

namespace nk::plat {

void RecordOwner(const std::filesystem::path& host) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pMachine) return;
    const std::string owner = NkToUtf8(nk::sim::TokenOwner(pMachine->token.load()));
    // Stamps the creating token's owner SID so CREATOR OWNER rules apply later. If setxattr fails,
    // the object has no owner.
    setxattr(host.c_str(), nk::sim::kOwnerAttribute, owner.data(), owner.size(), 0);
}

}  // namespace nk::plat
