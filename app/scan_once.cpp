#include "app/scan_once.h"

#include "report/prometheus.h"
#include "report/scan_json.h"
#include "scan/monitor.h"

namespace kelvorn {

void scanOnce(Monitor& mon, const std::function<void(std::string_view)>& out) {
  mon.Scan();
  JsonWriter w(2, out);
  writeJson(w, mon.TakeSnapshot());
  std::string rest = w.take();
  rest += '\n';
  out(rest);
}

std::string scanOncePrometheus(Monitor& mon) {
  mon.Scan();
  return prometheusText(mon.TakeSnapshot());
}

}  // namespace kelvorn
