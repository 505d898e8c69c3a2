// Windows tells a process's command line through ntdll's process query
// (class 60, which the limited-query right allows), its working folder
// from its process parameters, its parent from the Toolhelp snapshot, the
// services of each process through one service-manager enumeration, and the
// established connections through IP Helper's owner-PID connection table.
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
#include "core/win/wide.h"
#include "sockets/details.h"
#include "sockets/ip_helper_tables.h"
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

// Where a 64-bit process keeps its working folder. The basic information
// (class 0) gives the address of the process environment block; at 0x20
// in it is the address of the process parameters, whose current directory
// (a counted UTF-16 text: length in bytes, capacity, then the address of
// the characters at +8) sits at 0x38. Windows documents the first two
// offsets; the third lies in the parameters' reserved area, before the
// image path at 0x60, and has kept its place in every 64-bit release.
constexpr ULONG kProcessBasicInformation = 0;
constexpr std::size_t kBasicInfoSize = 48, kPebAddressAt = 8;
constexpr std::size_t kParametersAt = 0x20, kCurrentDirectoryAt = 0x38;

template <typename T>
bool readRemote(HANDLE process, std::uint64_t address, T& out) {
  SIZE_T got = 0;
  return address != 0 &&
         ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), &out, sizeof out, &got) &&
         got == sizeof out;
}

// The connection table (TCP_TABLE_OWNER_PID_CONNECTIONS) of one family.
std::expected<std::vector<std::byte>, std::string> connectionTable(Family family) {
  constexpr int kConnectionsClass = 4;
  return extendedTable(tcpTable, family, kConnectionsClass);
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
    std::array<std::byte, kBasicInfoSize> basic{};
    ULONG got = 0;
    if (query(process.get(), kProcessBasicInformation, basic.data(), kBasicInfoSize, &got) < 0)
      return {};
    std::uint64_t peb = 0, parameters = 0;
    std::memcpy(&peb, basic.data() + kPebAddressAt, sizeof peb);
    if (!readRemote(process.get(), peb + kParametersAt, parameters)) return {};
    struct {
      std::uint16_t length, capacity;
      std::uint32_t padding;
      std::uint64_t chars;
    } text{};
    static_assert(sizeof text == 16);
    if (!readRemote(process.get(), parameters + kCurrentDirectoryAt, text)) return {};
    // A folder path is at most 32,767 characters; an odd or empty length is
    // not one.
    if (text.length == 0 || text.length % 2 != 0) return {};
    std::wstring folder(text.length / 2, L'\0');
    SIZE_T read = 0;
    if (!text.chars ||
        !ReadProcessMemory(process.get(), reinterpret_cast<LPCVOID>(text.chars), folder.data(),
                           text.length, &read) ||
        read != text.length)
      return {};
    // "C:\work\app\" as the process keeps it, without the last separator;
    // a drive's root keeps it.
    if (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return utf8FromWide(folder);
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
      const std::uint64_t born = processStartTime(pid), parentBorn = processStartTime(ppid);
      if (born == 0 || parentBorn == 0 || parentBorn >= born) continue;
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
