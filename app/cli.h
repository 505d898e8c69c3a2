// The command line: switches in the usual single- or double-dash form.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace kelvorn {

struct Options {
  bool headless = false;
  int port = 47290;
  bool scanOnce = false;
  int who = 0;           // -who: the port to tell about, 0 when not asked
  int why = 0;           // -why: the port to check, 0 when not asked
  bool whyUdp = false;   // -why udp/N
  bool history = false;  // -history: print the event history
  int historyPort = 0;   // -history N: only port N's events; 0 for all
  // -format: how -scan-once prints the scan.
  enum class Format { Json, Prometheus } format = Format::Json;
};

// A parse that ends the program before anything starts: a help or version
// request (exit 0) or a problem (exit 2). message is what is printed: on
// standard output for -version, on standard error otherwise.
struct CliExit {
  int status = 0;
  std::string message;
  bool toStdout = false;
};

// args excludes the program's own path.
std::expected<Options, CliExit> parseCommandLine(const std::vector<std::string>& args);

std::string usage();

// What -version prints: "kelvorn 1.2.0 windows-x64", with its line end.
std::string versionLine();

}  // namespace kelvorn
