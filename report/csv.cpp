#include "report/csv.h"

namespace kelvorn {
namespace {

bool needsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  unsigned char first = static_cast<unsigned char>(field.front());
  if (first == ' ' || first == '\t' || first == '\n' || first == '\v' || first == '\f' ||
      first == '\r') {
    return true;
  }
  return field == "\\.";
}

// A spreadsheet reads a cell that starts with one of these as a formula;
// an apostrophe in front makes it plain text again. Inside a field, a
// spreadsheet that splits cells on ";", or lines on a line break, or that
// was pasted tab-separated text, starts a new cell after any of those, so
// what follows them is defused the same way.
constexpr std::string_view kLeadingFormula = "=+-@\t\r";
constexpr std::string_view kInnerFormula = "=+-@";
constexpr std::string_view kCellBreaks = ";\t\r\n";

std::string defused(std::string_view field) {
  std::string out;
  out.reserve(field.size() + 1);
  for (std::size_t i = 0; i < field.size(); ++i) {
    const bool risky = i == 0 ? kLeadingFormula.find(field[i]) != std::string_view::npos
                              : kCellBreaks.find(field[i - 1]) != std::string_view::npos &&
                                    kInnerFormula.find(field[i]) != std::string_view::npos;
    if (risky) out += '\'';
    out += field[i];
  }
  return out;
}

}  // namespace

std::string csvField(std::string_view field) {
  std::string text = defused(field);
  // Quoting is decided on the field as it was, so the apostrophes change
  // nothing else about how the field is written.
  if (!needsQuotes(field)) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csvRecord(std::initializer_list<std::string_view> fields) {
  std::string out;
  bool first = true;
  for (auto f : fields) {
    if (!first) out += ',';
    first = false;
    out += csvField(f);
  }
  out += '\n';
  return out;
}

std::string csvHeader() {
  return csvRecord({"Protocol", "Port", "Bind address", "Process", "PID", "Path", "Service", "Type",
                    "Health", "Latency ms", "HTTP status", "Page title", "Server", "Link", "Note",
                    "System"});
}

std::string csvRow(const Row& r) {
  const Listener& l = r.listener;
  const Probe& p = r.probe;
  // Integers are written as they are: a negative number is a number, not a
  // formula, and is never quoted.
  std::string out;
  auto text = [&](std::string_view f) { out += csvField(f) + ","; };
  auto number = [&](std::int64_t n) { out += std::to_string(n) + ","; };
  text(l.Proto);
  number(l.Port);
  text(l.Addr);
  text(l.Process);
  number(l.PID);
  text(l.Path);
  text(p.Service);
  text(p.Kind);
  text(p.Health);
  number(p.LatencyMs);
  number(p.Status);
  text(p.Title);
  text(p.Server);
  text(p.URL);
  text(p.Note);
  out += r.System ? "true\n" : "false\n";
  return out;
}

std::string exportFileName(const std::string& host, const std::string& stamp, int copy) {
  std::string name = "Kelvorn_" + host + "_" + stamp;
  if (copy > 1) name += "-" + std::to_string(copy);
  return name + ".csv";
}

}  // namespace kelvorn
