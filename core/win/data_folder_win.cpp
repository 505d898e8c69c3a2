// The data folder's access list on Windows. A folder that inherits its
// parent's list (an overridden LOCALAPPDATA, a profile elsewhere) may let
// other accounts read it, and it holds the key: it gets a protected list
// of its own, the user and SYSTEM alone, which its files inherit.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "core/data_folder.h"
#include "core/text.h"
#include "core/win/handle.h"
#include "core/win/wide.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

using Buffer = std::vector<std::byte>;

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};

// Rights through which another account could change the folder or a file
// in it: write, append or add, extended attributes and attributes, delete,
// and take or rewrite the access list.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                      FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE |
                                      WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

Buffer wellKnownSid(WELL_KNOWN_SID_TYPE type) {
  DWORD size = SECURITY_MAX_SID_SIZE;
  Buffer sid(size);
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

// One kind of information of this process's token; empty when unreadable.
Buffer tokenInformation(TOKEN_INFORMATION_CLASS what) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), what, nullptr, 0, &size);
  if (size == 0) return {};
  Buffer buf(size);
  if (!GetTokenInformation(token.get(), what, buf.data(), size, &size)) return {};
  return buf;
}

// Who may own the folder and its files, and who else may hold rights in
// its list without making it another account's.
struct Trusted {
  Buffer userInfo;  // TOKEN_USER
  Buffer system = wellKnownSid(WinLocalSystemSid);
  Buffer admins = wellKnownSid(WinBuiltinAdministratorsSid);
  Buffer ownerRights = wellKnownSid(WinCreatorOwnerRightsSid);
  // Whether the user is one of the Administrators, even as a deny-only
  // group of a token that is not elevated: then an object made while
  // elevated, owned by the group, is still the user's.
  bool userIsAdmin = false;

  PSID user() const {
    return userInfo.empty() ? nullptr
                            : reinterpret_cast<const TOKEN_USER*>(userInfo.data())->User.Sid;
  }
  static bool same(PSID a, const Buffer& b) {
    return a && !b.empty() && EqualSid(a, const_cast<std::byte*>(b.data()));
  }
  bool isUser(PSID sid) const { return sid && user() && EqualSid(sid, user()); }
  bool mayOwn(PSID sid) const { return isUser(sid) || (userIsAdmin && same(sid, admins)); }
  // SYSTEM and the Administrators can read and change every file anyway.
  bool mayHoldRights(PSID sid) const {
    return isUser(sid) || same(sid, system) || same(sid, admins) || same(sid, ownerRights);
  }
};

Trusted trusted() {
  Trusted t;
  t.userInfo = tokenInformation(TokenUser);
  const Buffer groups = tokenInformation(TokenGroups);
  if (!groups.empty()) {
    const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
    for (DWORD i = 0; i < list->GroupCount; ++i)
      if (Trusted::same(list->Groups[i].Sid, t.admins)) t.userIsAdmin = true;
  }
  return t;
}

// "DOMAIN\name", or the SID's text when it names no account here.
std::string accountName(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD nameLen = 256, domainLen = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &nameLen, domain, &domainLen, &use)) {
    std::wstring full = domainLen ? std::wstring(domain, domainLen) + L"\\" : std::wstring();
    return utf8FromWide(full + std::wstring(name, nameLen));
  }
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  std::unique_ptr<wchar_t, LocalFreer> owned(text);
  return utf8FromWide(text);
}

// The protected list of the folder: full control for the user and SYSTEM,
// inherited by every file and folder made inside it.
Buffer folderAcl(const Trusted& t) {
  if (!t.user() || t.system.empty()) return {};
  PSID system = const_cast<std::byte*>(t.system.data());
  const DWORD aceBase = static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD));
  DWORD size =
      static_cast<DWORD>(sizeof(ACL)) + 2 * aceBase + GetLengthSid(t.user()) + GetLengthSid(system);
  size = (size + 3) & ~DWORD{3};
  Buffer acl(size);
  auto* p = reinterpret_cast<PACL>(acl.data());
  const DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  if (!InitializeAcl(p, size, ACL_REVISION) ||
      !AddAccessAllowedAceEx(p, ACL_REVISION, inherit, FILE_ALL_ACCESS, t.user()) ||
      !AddAccessAllowedAceEx(p, ACL_REVISION, inherit, FILE_ALL_ACCESS, system))
    return {};
  return acl;
}

struct Judgement {
  std::string whose;  // not empty: refused
  bool narrow = false;
};

// Judges one object by its owner and its list; a folder must also have a
// list of its own rather than one that follows its parent.
Judgement judge(HANDLE h, const Trusted& t, bool folder) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return {};
  std::unique_ptr<void, LocalFreer> owned(sd);
  if (owner && !t.mayOwn(owner))
    return {"belongs to another account (" + accountName(owner) + ")", false};
  // No list at all grants everyone everything.
  if (!dacl) return {"can be changed by other accounts (it has no access list)", false};
  Judgement j;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // Entries that deny restrict; inherit-only ones apply to what is made
    // inside, which is judged by itself.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
      continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (t.mayHoldRights(sid)) continue;
    if (allowed->Mask & kChangeRights)
      return {"can be changed by other accounts (" + accountName(sid) + ")", false};
    j.narrow = true;  // others may read it
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (folder && GetSecurityDescriptorControl(sd, &control, &revision) &&
      !(control & SE_DACL_PROTECTED))
    j.narrow = true;
  return j;
}

// Opens the folder or an entry for its security alone; with change, also
// to rewrite its list. A link is opened itself, never followed.
UniqueHandle openForSecurity(const fs::path& p, bool change, bool reparse) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (reparse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileW(p.c_str(), READ_CONTROL | (change ? WRITE_DAC : 0), share, nullptr,
                         OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE && change)
    h = CreateFileW(p.c_str(), READ_CONTROL, share, nullptr, OPEN_EXISTING, flags, nullptr);
  return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

bool createFolder(const fs::path& dir, const Trusted& t) {
  Buffer acl = folderAcl(t);
  if (acl.empty()) return false;
  SECURITY_DESCRIPTOR sd;
  if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE) ||
      !SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED) ||
      !SetSecurityDescriptorOwner(&sd, t.user(), FALSE))
    return false;
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  return CreateDirectoryW(dir.c_str(), &sa) != 0;
}

}  // namespace

std::expected<std::string, std::string> prepareDataFolder(const std::string& folder,
                                                          DataFolderUse use) {
  const fs::path dir = pathFromUtf8(folder);
  const Trusted t = trusted();
  const bool change = use == DataFolderUse::Run;
  if (change) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    // A failure (it exists already, or cannot be made) is judged or
    // reported below and by the first file operation inside it.
    if (!createFolder(dir, t)) (void)CreateDirectoryW(dir.c_str(), nullptr);
  }
  UniqueHandle h = openForSecurity(dir, change, false);
  if (!h) return folder;
  const Judgement j = judge(h.get(), t, true);
  if (!j.whose.empty()) return std::unexpected(folderRefusal(folder, j.whose));
  // Only a folder found wholly the user's is changed (below).
  auto narrowFolder = [&] {
    if (!change || !j.narrow) return;
    Buffer acl = folderAcl(t);
    // The system carries the new list down to every file and folder
    // inside that inherits it.
    if (!acl.empty())
      (void)SetSecurityInfo(h.get(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, reinterpret_cast<PACL>(acl.data()), nullptr);
  };

  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW((dir / L"*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    narrowFolder();
    return folder;
  }
  struct FindCloser {
    void operator()(HANDLE s) const { FindClose(s); }
  };
  std::unique_ptr<void, FindCloser> closer(search);
  std::vector<UniqueHandle> narrowEntries;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // A link is never followed when the program opens its files.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    const fs::path entry = dir / found.cFileName;
    UniqueHandle e = openForSecurity(entry, change, true);
    if (!e) continue;
    const Judgement je = judge(e.get(), t, false);
    if (!je.whose.empty()) return std::unexpected(fileRefusal(pathToUtf8(entry), je.whose));
    if (change && je.narrow) narrowEntries.push_back(std::move(e));
  } while (FindNextFileW(search, &found));
  // The folder's new list first, so that what the entries inherit from it
  // is already the narrow one.
  narrowFolder();
  for (UniqueHandle& e : narrowEntries) {
    // An empty list of its own, no longer protected: only what the folder
    // hands down remains.
    ACL empty;
    if (InitializeAcl(&empty, sizeof empty, ACL_REVISION))
      (void)SetSecurityInfo(e.get(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &empty, nullptr);
  }
  return folder;
}

}  // namespace kelvorn
