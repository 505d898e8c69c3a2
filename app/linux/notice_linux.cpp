#include <fstream>
#include <string>

#include "app/console.h"
#include "app/notice.h"

namespace kelvorn {

void reportStartProblem(const std::string& text) {
  writeText(StdStream::Err, Reader::Person, text + "\n");
}

std::string portRefusedText(int port) {
  int start = 0;
  if (!(std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >> start)) start = 1024;
  return "port " + std::to_string(port) + " needs privileges: ports below " +
         std::to_string(start) +
         " (net.ipv4.ip_unprivileged_port_start) are for root; start Kelvorn with -port N";
}

}  // namespace kelvorn
