// Windows supplies the owner-module socket tables (IP Helper), decoded into
// records here, the process list through a Toolhelp snapshot, and image
// paths and start times through a limited-query process handle.
#include <iphlpapi.h>
#include <tlhelp32.h>
#include <windows.h>

#include <cwchar>
#include <optional>

#include "core/win/handle.h"
#include "core/win/process_image.h"
#include "core/win/wide.h"
#include "sockets/discovery.h"
#include "sockets/ip_helper_tables.h"
#include "sockets/start_time.h"
#include "sockets/table_read.h"
#include "sockets/win/ip_helper_win.h"
#include "sockets/win/process_list_win.h"

namespace kelvorn {
namespace {

// Text in a fixed-size field ends at its first NUL.
std::string fieldText(const wchar_t* s, std::size_t n) {
  return utf8FromWide({s, wcsnlen(s, n)});
}

}  // namespace

DWORD WINAPI tcpTable(PVOID buf, PDWORD size, BOOL sort, ULONG family, int cls, ULONG reserved) {
  return GetExtendedTcpTable(buf, size, sort, family, static_cast<TCP_TABLE_CLASS>(cls), reserved);
}
DWORD WINAPI udpTable(PVOID buf, PDWORD size, BOOL sort, ULONG family, int cls, ULONG reserved) {
  return GetExtendedUdpTable(buf, size, sort, family, static_cast<UDP_TABLE_CLASS>(cls), reserved);
}

std::expected<std::vector<std::byte>, std::string> extendedTable(TableFn fn, Family family,
                                                                 int tableClass) {
  const ULONG af = family == Family::IPv4 ? AF_INET : AF_INET6;
  DWORD result = NO_ERROR;
  auto table = readTable([&](std::byte* buf, std::uint32_t& size) {
    DWORD bytes = size;
    result = fn(buf, &bytes, FALSE, af, tableClass, 0);
    size = bytes;
    if (result == NO_ERROR) return TableFill::Done;
    return result == ERROR_INSUFFICIENT_BUFFER ? TableFill::TooSmall : TableFill::Failed;
  });
  if (table) return std::move(*table);
  if (table.error() == TableTrouble::KeptGrowing)
    return std::unexpected(std::string("the table kept growing"));
  return std::unexpected("socket table error " + std::to_string(result));
}

std::unordered_map<std::uint32_t, std::string> processList() {
  std::unordered_map<std::uint32_t, std::string> names;
  UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap || snap.get() == INVALID_HANDLE_VALUE) return names;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;  // 568 bytes on 64-bit Windows
  for (BOOL ok = Process32FirstW(snap.get(), &entry); ok; ok = Process32NextW(snap.get(), &entry)) {
    names[entry.th32ProcessID] = fieldText(entry.szExeFile, MAX_PATH);
  }
  return names;
}

std::unordered_map<std::uint32_t, ProcessEntry> processTree() {
  std::unordered_map<std::uint32_t, ProcessEntry> tree;
  UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap || snap.get() == INVALID_HANDLE_VALUE) return tree;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snap.get(), &entry); ok; ok = Process32NextW(snap.get(), &entry)) {
    tree[entry.th32ProcessID] = {entry.th32ParentProcessID, fieldText(entry.szExeFile, MAX_PATH)};
  }
  return tree;
}

namespace {

class WindowsSockets final : public SocketSource {
 public:
  std::expected<std::vector<SocketRecord>, std::string> sockets(Protocol proto,
                                                                Family family) override {
    auto table = proto == Protocol::TCP ? extendedTable(tcpTable, family, kTcpListenersClass)
                                        : extendedTable(udpTable, family, kUdpEndpointsClass);
    if (!table) return std::unexpected(std::move(table.error()));
    return parseSocketTable(*table, proto, family);
  }

  std::string processName(std::uint32_t pid) override {
    // One snapshot names every process: taken once, on the first question.
    if (!names_) names_ = processList();
    auto it = names_->find(pid);
    return it == names_->end() ? std::string() : it->second;
  }

  std::string processPath(std::uint32_t pid) override {
    if (pid <= 4) return {};
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return {};
    // However long: a program under a long path is still named by it.
    const std::wstring path = processImagePath(process.get());
    return fieldText(path.data(), path.size());
  }

  std::uint64_t startTime(std::uint32_t pid) override { return processStartTime(pid); }

 private:
  std::optional<std::unordered_map<std::uint32_t, std::string>> names_;
};

static_assert(sizeof(PROCESSENTRY32W) == 568);

}  // namespace

std::unique_ptr<SocketSource> systemSockets() {
  return std::make_unique<WindowsSockets>();
}

}  // namespace kelvorn
