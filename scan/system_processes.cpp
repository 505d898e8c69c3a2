#include "scan/system_processes.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/text.h"

namespace kelvorn {
namespace {

// Lower-case names of the programs whose sockets belong to Windows itself.
constexpr std::array<std::string_view, 13> kSystemProcesses = {
    "system",       "svchost.exe",         "lsass.exe",         "wininit.exe",
    "services.exe", "spoolsv.exe",         "smss.exe",          "csrss.exe",
    "winlogon.exe", "system idle process", "searchindexer.exe", "msmpeng.exe",
    "lsaiso.exe"};

}  // namespace

bool isSystemProcess(std::int64_t pid, const std::string& process, bool windowsIds) {
  if (windowsIds && (pid == 0 || pid == 4)) return true;
  std::string lower = asciiLower(process);
  return std::find(kSystemProcesses.begin(), kSystemProcesses.end(), lower) !=
         kSystemProcesses.end();
}

}  // namespace kelvorn
