// The client counts of the TCP listeners from one discovery to the next.
// The connection table can fail to be read (on Windows, one that keeps
// outgrowing every buffer on a busy computer); then a listener shows the
// count it had when the table was last read rather than no clients at all,
// and the failure is told once in a run, not every cycle.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "core/types.h"
#include "sockets/details.h"

namespace kelvorn {

class ClientCounts {
 public:
  // Sets Clients of every listener: counted from the table (sockets/
  // details.h), or, when the table holds the reason it could not be read,
  // the count of the same listener (protocol, addresses, port and process)
  // at the last reading; 0 for one not seen then. Returns a line for the
  // log the first time the table cannot be read, nothing otherwise.
  std::optional<std::string> fill(std::vector<Listener>& listeners,
                                  const std::expected<std::vector<EstablishedConnection>, std::string>& table);

 private:
  using Key = std::tuple<std::string, std::string, int, std::int64_t>;
  static Key keyOf(const Listener& l) { return {l.Proto, l.Addr, l.Port, l.PID}; }

  std::map<Key, int> last_;
  bool told_ = false;
};

}  // namespace kelvorn
