#include "app/instance.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/console.h"
#include "app/notice.h"
#include "app/start_problem.h"
#include "core/files.h"
#include "core/json.h"
#include "core/json_fields.h"
#include "core/text.h"
#include "desktop/browser.h"
#include "probe/finish_by.h"
#include "server/http/loopback_client.h"
#include "sockets/discovery.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

fs::path instancePath(const std::string& dataDir, int port) {
  return pathFromUtf8(dataDir) / instanceFileName(port);
}

}  // namespace

std::string instanceFileName(int port) {
  return "instance-" + std::to_string(port) + ".json";
}

std::string instanceText(const Instance& inst) {
  Json j = Json::object();
  j["pid"] = inst.pid;
  j["port"] = inst.port;
  j["key"] = inst.key;
  return dumpJson(j);
}

std::expected<void, std::string> writeInstanceFile(const std::string& dataDir,
                                                   const Instance& inst) {
  fs::path target = instancePath(dataDir, inst.port);
  fs::path tmp = target;
  tmp += "." + std::to_string(currentPid()) + ".tmp";
  // Mode 0600 from the first moment; a temporary file of this process's ID
  // can only be left over from an earlier process that had the same ID.
  auto written = writeFileAtomically(
      target, instanceText(inst),
      AtomicWrite{
          .temp = tmp, .access = FileAccess::OwnerOnly, .durable = false, .reclaimTemp = true});
  if (written) return {};
  const FileFailure& failure = written.error();
  if (failure.step == FileFailure::Create)
    return std::unexpected("create " + pathToUtf8(tmp) + ": " +
                           std::strerror(failure.error.value()));
  std::string why = failure.step == FileFailure::Write ? "write failed" : errorText(failure.error);
  return std::unexpected("write " + pathToUtf8(target) + ": " + why);
}

std::optional<Instance> readInstanceFile(const std::string& dataDir, int port) {
  auto text = readPrivateFile(instancePath(dataDir, port));
  if (!text) return std::nullopt;
  Instance inst;
  std::int64_t filePort = 0;
  const JsonField fields[] = {
      {"pid", &inst.pid, true}, {"port", &filePort, true}, {"key", &inst.key, true}};
  if (!readRecord(*text, fields) || filePort != port) return std::nullopt;
  inst.port = port;
  return inst;
}

void removeInstanceFile(const std::string& dataDir, int port, std::int64_t pid) {
  auto inst = readInstanceFile(dataDir, port);
  if (!inst || inst->pid != pid) return;
  std::error_code ec;
  fs::remove(instancePath(dataDir, port), ec);
}

std::string windowAddress(int port, const std::string& key) {
  return "http://127.0.0.1:" + std::to_string(port) + "/#k=" + key;
}

std::optional<std::int64_t> pingWithKey(int port, const std::string& key,
                                        std::chrono::milliseconds limit) {
  // The client has no time-outs of its own: a listener that accepts and
  // then says nothing is left to its helper thread.
  auto browser = finishBy<std::int64_t>(std::chrono::steady_clock::now() + limit, [port, key] {
    auto client = LoopbackClient::connect(port);
    if (!client) return std::int64_t{-1};
    auto res =
        (*client)->request("GET", "/api/ping",
                           {{"Host", "127.0.0.1:" + std::to_string(port)}, {"X-Kelvorn-Key", key}});
    if (!res || res->status != 200) return std::int64_t{-1};
    const Json j = Json::parse(res->body, nullptr, false);
    const auto pid = j.is_object() ? j.find("browserPid") : j.end();
    return pid != j.end() && pid->is_number_integer() ? pid->get<std::int64_t>() : 0;
  });
  if (!browser || *browser < 0) return std::nullopt;
  return *browser;
}

bool portHeldBy(std::span<const SocketRecord> records, int port, std::int64_t pid,
                bool unknownOwnerPasses) {
  bool held = false;
  for (const SocketRecord& r : records) {
    if (r.proto != Protocol::TCP || r.port != port) continue;
    if (r.pid != pid && !(r.pid == 0 && unknownOwnerPasses)) return false;
    held = true;
  }
  return held;
}

std::optional<Instance> ownRunningCopy(Discovery& discovery, const std::string& dataDir, int port) {
  auto inst = readInstanceFile(dataDir, port);
  if (!inst || !runsThisProgram(inst->pid)) return std::nullopt;
  std::vector<SocketRecord> records;
  for (Family family : {Family::IPv4, Family::IPv6}) {
    auto got = discovery.tcpListeners(family);
    // Without the IPv4 table nobody can tell who holds 127.0.0.1:P.
    if (!got && family == Family::IPv4) return std::nullopt;
    if (got) records.insert(records.end(), got->begin(), got->end());
  }
  if (!portHeldBy(records, port, inst->pid, unknownSocketOwnerPasses())) return std::nullopt;
  return inst;
}

void printAddressLine(const std::string& address) {
  useParentConsole();
  writeText(StdStream::Out, Reader::Program, address + "\n");
}

int joinRunningCopy(Discovery& discovery, const std::string& dataDir, int port, bool headless) {
  constexpr std::chrono::seconds kPingLimit{2};
  auto inst = ownRunningCopy(discovery, dataDir, port);
  const auto browser = inst ? pingWithKey(port, inst->key, kPingLimit) : std::nullopt;
  if (browser) {
    const std::string address = windowAddress(port, inst->key);
    if (headless) {
      printAddressLine(address);
      return 0;
    }
    if (*browser > 0 && bringWindowForward(*browser)) return 0;
    // The running copy removes the page once its window has loaded it. The
    // browser's output goes nowhere: browser.log is the running copy's.
    auto page = writeWindowPage(pathFromUtf8(dataDir), address);
    if (!page) {
      reportStartProblem(page.error());
      return 1;
    }
    if (!openWindow(fileUrl(*page), false, {}).opened) {
      std::error_code ec;
      fs::remove(*page, ec);
      reportStartProblem("No browser could be started for Kelvorn's window.\n" + address);
    }
    return 0;
  }
  reportStartProblem(explainStartProblem(portInUseText(port), port, discovery));
  return 1;
}

}  // namespace kelvorn
