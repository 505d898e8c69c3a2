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

struct WhyAnswer {
  int port = 0;
  Protocol proto = Protocol::TCP;
  bool free = false;  // free on every available address
  std::vector<WhyAddress> addresses;
  std::string advice;
};

WhyAnswer judgePort(const PortFacts& facts);

}  // namespace kelvorn
