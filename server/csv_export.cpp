#include "server/csv_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/files.h"
#include "core/folders.h"
#include "core/text.h"
#include "server/app.h"
#include "server/csv_fields.h"

namespace kelvorn {
namespace {

constexpr std::size_t kBufferSize = 4096;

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
// an apostrophe in front makes it plain text again.
bool formulaLead(std::string_view field) {
  return !field.empty() &&
         std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos;
}

}  // namespace

std::string csvField(std::string_view field) {
  std::string text = formulaLead(field) ? "'" + std::string(field) : std::string(field);
  // Quoting is decided on the field as it was, so the apostrophe changes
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

std::string exportFileName(const std::string& host, const std::string& stamp) {
  return "Kelvorn_" + host + "_" + stamp + ".csv";
}

std::expected<std::string, std::string> exportCSV(App& app) {
  kelvorn::Snapshot snap = app.mon.Snapshot();
  std::string host = hostName();
  std::filesystem::path dir = pathFromUtf8(exportDir());
  std::filesystem::path path =
      dir / pathFromUtf8(exportFileName(host, localTimeText("%Y-%m-%d_%H%M%S")));
  std::string pathText = pathToUtf8(path);

  // Readable and writable (0666 before the umask), emptied when it already
  // exists; a failure to close is ignored.
  auto created = createOrTruncate(path);
  if (!created) return std::unexpected("open " + pathText + ": " + std::strerror(created.error()));
  Stream file = std::move(*created);

  char buffer[kBufferSize];
  std::setvbuf(file.get(), buffer, _IOFBF, sizeof buffer);
  int firstErr = 0;
  auto put = [&](const std::string& record) {
    if (std::fwrite(record.data(), 1, record.size(), file.get()) != record.size() &&
        firstErr == 0) {
      firstErr = errno != 0 ? errno : EIO;
    }
  };
  put(csvHeader());
  for (const Row& row : snap.Rows) put(csvRow(row));
  if (std::fflush(file.get()) != 0 && firstErr == 0) firstErr = errno != 0 ? errno : EIO;
  file.reset();
  if (firstErr != 0) return std::unexpected("write " + pathText + ": " + std::strerror(firstErr));
  return pathText;
}

}  // namespace kelvorn
