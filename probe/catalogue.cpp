// The two built-in catalogues: well-known ports and well-known programs.
// Both are filled before main runs and only read afterwards, so probe
// threads share them without a lock.
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/text.h"
#include "probe/catalogue.h"

namespace kelvorn {
namespace {

const std::unordered_map<int, Known> kPorts = [] {
  std::unordered_map<int, Known> ports;
  for (const CataloguePort& e : kCataloguePorts)
    ports.emplace(e.port, Known{std::string(e.name), std::string(e.kind), e.passive});
  // Raw printing ports print whatever bytes arrive, so a web request would
  // come out of the printer as a page of junk: a connection only.
  for (int port = 9100; port <= 9107; ++port)
    ports.emplace(port, Known{"Raw printing", "other", true});
  return ports;
}();

const std::unordered_map<std::string, std::string> kPrograms = {
    {"ollama", "Ollama (local AI)"},
    {"node", "Node.js app"},
    {"python", "Python app"},
    {"pythonw", "Python app"},
    {"java", "Java app"},
    {"javaw", "Java app"},
    {"sqlservr", "Microsoft SQL Server"},
    {"mysqld", "MySQL"},
    {"postgres", "PostgreSQL"},
    {"nginx", "nginx web server"},
    {"httpd", "Apache web server"},
    {"code", "VS Code"},
    {"chrome", "Google Chrome"},
    {"msedge", "Microsoft Edge"},
    {"rslinx", "RSLinx Classic"},
    {"rnadiagreceiver", "Rockwell FactoryTalk"},
    {"docker", "Docker"},
    {"com.docker.backend", "Docker Desktop"},
    {"radmin", "Radmin"},
    {"rvrvpngui", "Radmin VPN"},
    {"spotify", "Spotify"},
    {"claude", "Claude desktop app"},
    {"teams", "Microsoft Teams"},
    {"ms-teams", "Microsoft Teams"},
    {"steam", "Steam"},
    {"anydesk", "AnyDesk"},
    {"teamviewer", "TeamViewer"},
    {"kepserverex", "KEPServerEX"},
    {"opcenum", "OPC enumerator"},
};

}  // namespace

KnownLookup lookupPort(int port) {
  auto it = kPorts.find(port);
  if (it == kPorts.end()) return {};
  return {it->second, true};
}

std::string serviceFromProcess(std::string_view process) {
  std::string name = asciiLower(process);
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  auto it = kPrograms.find(name);
  return it == kPrograms.end() ? std::string() : it->second;
}

}  // namespace kelvorn
