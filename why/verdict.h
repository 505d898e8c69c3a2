// The port check's answer: a verdict and reasons per address, and one line
// of advice. judgePort is the whole of the reasoning, plain code on facts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "why/facts.h"

namespace kelvorn {

struct WhyReason {
  // "listener", "excluded", "http-service", "unprivileged", "reserved",
  // "time-wait", "ephemeral" or "unchecked"
  std::string kind;
  std::string text;  // one sentence, as -why prints it
  std::int64_t pid = 0;  // the holder of a "listener", else 0
  std::string process;   // the same, else empty
  bool operator==(const WhyReason&) const = default;
};

struct WhyAddress {
  std::string addr;
  bool free = false;
  bool available = true;
  std::vector<WhyReason> reasons;
};

// A program holding the port where the check could not bind, as the rows
// of the scan name it: pid and process as the row has them (process empty
// with pid 0 for another account's program on Linux, and with any other
// pid for a socket whose opener has ended), addr the row's addresses.
struct WhyHolder {
  std::int64_t pid = 0;
  std::string process;
  std::string addr;
  bool operator==(const WhyHolder&) const = default;
};

struct WhyAnswer {
  int port = 0;
  Protocol proto = Protocol::TCP;
  bool free = false;  // free on every available address
  std::vector<WhyAddress> addresses;
  // For the command line: what to run and whom to end.
  std::string advice;
  // Every holder, once, in the order of the rows: what the page offers to
  // show and end instead of a command.
  std::vector<WhyHolder> holders;
};

WhyAnswer judgePort(const PortFacts& facts);

}  // namespace kelvorn
