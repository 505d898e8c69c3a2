// Test helper: a running stand-in process that owns a row of the port list
// and would live a minute, for tests of ending processes.
#pragma once

#include <filesystem>
#include <optional>

#include "core/text.h"
#include "core/types.h"
#include "desktop/launch.h"
#include "desktop/process.h"
#include "tests/support/desktop_support.h"

namespace kelvorn::testing {

struct Victim {
  std::filesystem::path dir = makeTempDir("victim");
  std::optional<Child> child;
  Victim() {
    setEnv("ARGV_ECHO_SLEEP_MS", "60000");
    auto c = startProgram(pathToUtf8(installStub(dir, "victim.exe")), {});
    setEnv("ARGV_ECHO_SLEEP_MS", "");
    if (c) child.emplace(std::move(*c));
  }
  ~Victim() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::int64_t pid() const { return child ? child->pid() : -1; }
  bool running() const {
    auto held = HeldProcess::open(pid());
    return held && held->image();
  }
  // Its row as a scan lists it, on TCP port 9000.
  Listener row() const {
    auto held = HeldProcess::open(pid());
    ProcessImage img;
    if (held) img = held->image().value_or(ProcessImage{});
    return {"TCP", "0.0.0.0", 9000, pid(), img.name, img.path};
  }
};

}  // namespace kelvorn::testing
