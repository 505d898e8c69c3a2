// Windows tells a process's command line through ntdll's process query
// (class 60, which the limited-query right allows), the working folder of
// the user's own processes from their process parameters, its parent from
// the Toolhelp snapshot, the services of each process through one
// service-manager enumeration, and the established connections through IP
// Helper's owner-module connection table.
#include <iphlpapi.h>
#include <windows.h>
#include <winsvc.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cwchar>
#include <memory>

#include "core/text.h"
#include "core/win/handle.h"
#include "core/win/process_image.h"
#include "core/win/process_token.h"
#include "core/win/wide.h"
#include "sockets/details.h"
#include "sockets/ip_helper_tables.h"
#include "sockets/process_parameters.h"
#include "sockets/start_time.h"
#include "sockets/win/ip_helper_win.h"
#include "sockets/win/process_list_win.h"

namespace kelvorn {
namespace {

struct ServiceCloser {
  void operator()(SC_HANDLE h) const {
    if (h) CloseServiceHandle(h);
  }
};
using UniqueService = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceCloser>;

// What ntdll answers for class 60: a counted UTF-16 text whose characters
// follow in the same buffer. mingw-w64's headers do not name the class.
constexpr ULONG kProcessCommandLineInformation = 60;
struct CountedText {
  USHORT Length;  // bytes
  USHORT MaximumLength;
  PWSTR Buffer;
};
using QueryProcessFn = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

QueryProcessFn queryProcess() {
  static const QueryProcessFn fn = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<QueryProcessFn>(
                       reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")))
                 : nullptr;
  }();
  return fn;
}

// The basic information (class 0) gives the address of the process
// environment block at offset 8; for a 32-bit process under WOW64, class 26
// answers the address of its own 32-bit block, which its code keeps up to
// date (the 64-bit one keeps the folder the process started in). The
// blocks are read through sockets/process_parameters.h.
constexpr ULONG kProcessBasicInformation = 0, kProcessWow64Information = 26;
constexpr std::size_t kBasicInfoSize = 48, kPebAddressAt = 8;

// The user of this process's own token, read once.
const std::vector<unsigned char>& ownUser() {
  static const std::vector<unsigned char> mine = tokenUser(GetCurrentProcess());
  return mine;
}

// Whether an image path names the local security authority's program.
bool isSecurityAuthority(const std::wstring& image) {
  const std::size_t cut = image.find_last_of(L"\\/");
  const std::wstring name = cut == std::wstring::npos ? image : image.substr(cut + 1);
  return CompareStringOrdinal(name.c_str(), -1, L"lsass.exe", -1, TRUE) == CSTR_EQUAL;
}

// The connection table (TCP_TABLE_OWNER_MODULE_CONNECTIONS) of one family.
std::expected<std::vector<std::byte>, std::string> connectionTable(Family family) {
  return extendedTable(tcpTable, family, kTcpConnectionsClass);
}

class WindowsDetails final : public DetailSource {
 public:
  std::string commandLine(std::uint32_t pid) override {
    if (pid <= 4) return {};
    QueryProcessFn query = queryProcess();
    if (!query) return {};
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return {};
    // Sized for most command lines; a longer one reports the size it needs.
    std::vector<std::byte> buf(4096);
    for (int attempt = 0; attempt < 3; ++attempt) {
      ULONG need = 0;
      LONG status = query(process.get(), kProcessCommandLineInformation, buf.data(),
                          static_cast<ULONG>(buf.size()), &need);
      if (status >= 0) {
        if (buf.size() < sizeof(CountedText)) return {};
        CountedText text;
        std::memcpy(&text, buf.data(), sizeof text);
        const auto* first = reinterpret_cast<const std::byte*>(text.Buffer);
        if (!first || first < buf.data() || first + text.Length > buf.data() + buf.size()) {
          return {};
        }
        // A command line may hold NUL units: the whole length counts.
        return utf8FromWide({text.Buffer, text.Length / sizeof(wchar_t)});
      }
      if (need <= buf.size() || need > (1u << 20)) return {};
      buf.resize(need);
    }
    return {};
  }

  ServiceNames services(std::span<const std::uint32_t> pids) override {
    ServiceNames out;
    if (pids.empty()) return out;
    UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) return out;
    std::unordered_map<std::uint32_t, std::vector<std::string>> names;
    for (std::uint32_t pid : pids) names[pid];
    DWORD resume = 0;
    std::vector<std::byte> buf(64 * 1024);
    // More entries than fit come in further calls from the resume point.
    for (int round = 0; round < 64; ++round) {
      DWORD need = 0, count = 0;
      BOOL ok =
          EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_ACTIVE,
                                reinterpret_cast<LPBYTE>(buf.data()),
                                static_cast<DWORD>(buf.size()), &need, &count, &resume, nullptr);
      const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
      if (!ok && error != ERROR_MORE_DATA) break;
      const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buf.data());
      for (DWORD i = 0; i < count; ++i) {
        auto it = names.find(entries[i].ServiceStatusProcess.dwProcessId);
        if (it == names.end() || !entries[i].lpServiceName) continue;
        it->second.push_back(utf8FromWide(entries[i].lpServiceName));
      }
      if (ok) break;
      if (count == 0) buf.resize(std::max<std::size_t>(buf.size() * 2, need));
    }
    for (auto& [pid, list] : names) {
      if (list.empty()) continue;
      std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
        return asciiLower(a) < asciiLower(b);
      });
      std::string joined;
      for (const std::string& n : list) joined += (joined.empty() ? "" : ", ") + n;
      out.emplace(pid, std::move(joined));
    }
    return out;
  }

  std::optional<std::uint32_t> account(std::uint32_t) override { return std::nullopt; }

  std::string workingFolder(std::uint32_t pid) override {
    if (pid <= 4) return {};
    QueryProcessFn query = queryProcess();
    if (!query) return {};
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!process) return {};
    const ReadMemory read = [&](std::uint64_t address, std::span<std::byte> into) {
      SIZE_T got = 0;
      return address != 0 &&
             ReadProcessMemory(process.get(), reinterpret_cast<LPCVOID>(address), into.data(),
                               into.size(), &got) &&
             got == into.size();
    };
    std::optional<std::u16string> folder;
    ULONG_PTR wow64Peb = 0;
    ULONG got = 0;
    if (query(process.get(), kProcessWow64Information, &wow64Peb, sizeof wow64Peb, &got) >= 0 &&
        wow64Peb != 0) {
      folder = readWorkingFolder(read, wow64Peb, kWow64Parameters);
    } else {
      std::array<std::byte, kBasicInfoSize> basic{};
      if (query(process.get(), kProcessBasicInformation, basic.data(), kBasicInfoSize, &got) < 0)
        return {};
      std::uint64_t peb = 0;
      std::memcpy(&peb, basic.data() + kPebAddressAt, sizeof peb);
      folder = readWorkingFolder(read, peb, kNativeParameters);
    }
    if (!folder) return {};
    return utf8FromWide(std::wstring(folder->begin(), folder->end()));
  }

  bool mayReadWorkingFolder(std::uint32_t pid, bool runsServices) override {
    if (pid <= 4 || runsServices) return false;
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process || !sameUser(tokenUser(process.get()), ownUser())) return false;
    static const std::optional<DWORD> ours = tokenSession(GetCurrentProcess());
    const std::optional<DWORD> theirs = tokenSession(process.get());
    if (!ours || !theirs || *ours != *theirs) return false;
    // Its memory holds the credentials of everyone signed in: never read,
    // whichever account Kelvorn runs as.
    return !isSecurityAuthority(processImagePath(process.get()));
  }

  Parents parents(std::span<const std::uint32_t> pids) override {
    Parents out;
    if (pids.empty()) return out;
    const auto tree = processTree();
    for (std::uint32_t pid : pids) {
      const auto child = tree.find(pid);
      if (child == tree.end() || child->second.parent <= 4) continue;
      const std::uint32_t ppid = child->second.parent;
      const auto parent = tree.find(ppid);
      if (parent == tree.end()) continue;
      // The ID of an ended parent passes on to later processes: only a
      // process that started before the child can be its parent.
      if (!parentStartedFirst(processStartTime(ppid), processStartTime(pid))) continue;
      out.emplace(pid, ParentProcess{ppid, parent->second.program});
    }
    return out;
  }

  std::expected<std::vector<EstablishedConnection>, std::string> connections() override {
    std::vector<EstablishedConnection> out;
    // Half the connections would count wrong as surely as none: a family
    // that cannot be read fails the whole table.
    for (Family family : {Family::IPv4, Family::IPv6}) {
      auto table = connectionTable(family);
      if (!table) return std::unexpected(std::move(table.error()));
      auto rows = parseConnectionTable(*table, family);
      out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
  }
};

}  // namespace

std::unique_ptr<DetailSource> systemDetails() {
  return std::make_unique<WindowsDetails>();
}

}  // namespace kelvorn
