#include "why/report.h"

#include <algorithm>
#include <vector>

#include "core/json.h"
#include "core/text.h"

namespace kelvorn {

// Process names, addresses and command output come from other programs: a
// control character in them must never drive the terminal.
std::string whyText(const WhyAnswer& a) {
  std::string out;
  // A source that could not be read fails for every address alike: said
  // once, after the blocks.
  std::vector<std::string> unchecked;
  for (const WhyAddress& w : a.addresses) {
    out += std::string(protocolName(a.proto)) + " " + w.addr + " port " + std::to_string(a.port) +
           ": " + (!w.available ? "unavailable (no such address on this computer)" :
                   w.free ? "free" : "not free") + "\n";
    for (const WhyReason& r : w.reasons) {
      if (r.kind != "unchecked") {
        out += "  " + terminalSafe(r.text) + "\n";
      } else if (std::find(unchecked.begin(), unchecked.end(), r.text) == unchecked.end()) {
        unchecked.push_back(r.text);
      }
    }
  }
  for (const std::string& text : unchecked) out += terminalSafe(text) + "\n";
  out += terminalSafe(a.advice) + "\n";
  return out;
}

std::string whyJson(const WhyAnswer& a) {
  Json addresses = Json::array();
  for (const WhyAddress& w : a.addresses) {
    Json reasons = Json::array();
    for (const WhyReason& r : w.reasons) {
      Json j = Json::object();
      j["kind"] = r.kind;
      j["text"] = r.text;
      j["pid"] = r.pid;
      j["process"] = r.process;
      reasons.push_back(std::move(j));
    }
    Json j = Json::object();
    j["addr"] = w.addr;
    j["free"] = w.free;
    j["available"] = w.available;
    j["reasons"] = std::move(reasons);
    addresses.push_back(std::move(j));
  }
  Json j = Json::object();
  j["addresses"] = std::move(addresses);
  j["advice"] = a.advice;
  j["free"] = a.free;
  Json holders = Json::array();
  for (const WhyHolder& h : a.holders) {
    Json one = Json::object();
    one["pid"] = h.pid;
    one["process"] = h.process;
    one["addr"] = h.addr;
    holders.push_back(std::move(one));
  }
  j["holders"] = std::move(holders);
  j["port"] = a.port;
  j["proto"] = protocolName(a.proto);
  return dumpJson(j);
}

}  // namespace kelvorn
