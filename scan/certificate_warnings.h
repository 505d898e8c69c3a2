// A certificate that runs out takes its service down for every browser: a
// warning ahead of time, repeated daily, and one alert once it has run out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "core/types.h"
#include "scan/event_log.h"

namespace kelvorn {

class CertificateWarnings {
 public:
  // A certificate this close to its expiry warns, and warns again at most
  // once a day.
  static constexpr std::int64_t kWarnSeconds = 14 * 86400;
  static constexpr std::int64_t kRewarnSeconds = 86400;

  // Warns of the certificates of the rows (in snapshot order, with their
  // keys) that expire soon or have expired.
  template <typename KeyOf>
  void check(std::span<const Row* const> rows, const KeyOf& keyOf, std::int64_t now,
             EventLog& log) {
    for (const Row* row : rows) checkOne(*row, keyOf(*row), now, log);
  }
  // The row is gone: what was said about it goes with it.
  void forget(const std::string& key) { told_.erase(key); }
  // The row under from is now the row under to (a restarted program): a
  // restart does not repeat what was said.
  void move(const std::string& from, const std::string& to) {
    auto node = told_.extract(from);
    told_.erase(to);
    if (!node) return;
    node.key() = to;
    told_.insert(std::move(node));
  }

 private:
  void checkOne(const Row& row, const std::string& key, std::int64_t now, EventLog& log);

  // What the warnings of each row have said, by row key.
  struct Told {
    std::int64_t expires = 0;   // the certificate they are about
    std::int64_t warnedAt = 0;  // the last "expires in" warning, 0 for none
    bool expiredTold = false;
  };
  std::unordered_map<std::string, Told> told_;
};

}  // namespace kelvorn
