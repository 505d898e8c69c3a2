#include "report/who_text.h"

#include <gtest/gtest.h>

#include "core/platform.h"

namespace kelvorn {
namespace {

TEST(Who, BlocksNameEveryFieldInOrder) {
  Row tcp;
  tcp.listener = {"TCP", "0.0.0.0, ::", 3000, 4242, "node", "/usr/bin/node"};
  tcp.listener.Exposure = "all";
  tcp.listener.Cmdline = "node server.js --port 3000";
  tcp.listener.Services = "app.service";
  tcp.listener.Clients = 2;
  tcp.listener.Cwd = "/home/ana/shop";
  tcp.listener.Project = "shop-api";
  tcp.listener.ParentPID = 4100;
  tcp.listener.ParentName = "nodemon";
  tcp.probe.Health = "ok";
  tcp.probe.LatencyMs = 3;
  tcp.probe.Service = "Node.js app";
  tcp.probe.Title = "Dashboard";
  Row udp;
  udp.listener = {"UDP", "127.0.0.1", 3000, 17, "dns", ""};
  udp.listener.Exposure = "local";
  udp.probe.Health = "n/a";
  udp.probe.Note = "UDP is not probed";
  EXPECT_EQ(whoText({tcp, udp}),
            "TCP port 3000\n"
            "  address         0.0.0.0, ::\n"
            "  exposure        all networks\n"
            "  pid             4242\n"
            "  process         node\n"
            "  path            /usr/bin/node\n"
            "  command line    node server.js --port 3000\n"
            "  services        app.service\n"
            "  clients         2\n"
            "  working folder  /home/ana/shop\n"
            "  project         shop-api\n"
            "  started by      nodemon (PID 4100)\n"
            "  service         Node.js app\n"
            "  health          ok, 3 ms\n"
            "  title           Dashboard\n"
            "\n"
            "UDP port 3000\n"
            "  address         127.0.0.1\n"
            "  exposure        this computer only\n"
            "  pid             17\n"
            "  process         dns\n"
            "  path            -\n"
            "  command line    -\n"
            "  services        -\n"
            "  clients         0\n"
            "  working folder  -\n"
            "  project         -\n"
            "  started by      -\n"
            "  service         -\n"
            "  health          n/a, UDP is not probed\n"
            "  title           -\n");
  EXPECT_EQ(nobodyText(3001),
            "Nothing listens on port 3001.\n"
            "Run kelvorn -why 3001 to see why a program cannot use it.\n");
}

// Every field from outside goes through the terminal escape (core/text.h),
// whichever form its control characters take.
TEST(Who, ControlCharactersCannotReachTheTerminal) {
  Row r;
  r.listener = {"TCP", "127.0.0.1", 80, 1, "x\x9B" "2J", ""};
  r.listener.Cmdline = "srv --name=\xC2\x9B" "2J";
  r.probe.Title = "\x1b[2J";
  const std::string text = whoText({r});
  EXPECT_NE(text.find("  process         x\\x9b2J\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  command line    srv --name=\\u009b2J\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  title           \\x1b[2J\n"), std::string::npos) << text;
}

// On Linux a socket of another account has no readable owner (process ID 0,
// no name): -who says so rather than naming nobody.
TEST(Who, AnotherAccountsProcessIsNamedSo) {
  Row r;
  r.listener = {"TCP", "0.0.0.0", 6379, 0, "", ""};
  const bool named = whoText({r}).find("  process         (another account); Kelvorn run as root "
                                       "can name it\n") != std::string::npos;
  EXPECT_EQ(named, !kWindowsProcessIds) << whoText({r});
}

// A socket whose opener has ended (its ID now names another process, or
// none) shows the table's ID and says so for its program, as the page does.
TEST(Who, AnEndedOpenerIsToldAsSuch) {
  Row handedOn;
  handedOn.listener = {"TCP", "127.0.0.1", 3000, 5120, "", ""};
  handedOn.listener.OwnerEnded = true;
  Row vanished;
  vanished.listener = {"TCP", "127.0.0.1", 3001, 5121, "", ""};
  for (const Row& r : {handedOn, vanished}) {
    const std::string text = whoText({r});
    EXPECT_NE(text.find("  pid             " + std::to_string(r.listener.PID) + "\n"
                        "  process         opened by a process that has ended\n"
                        "  path            -\n"),
              std::string::npos)
        << text;
  }
}

// -who speaks the page's words for exposure; the JSON keeps its values.
TEST(Who, ExposureInThePagesWords) {
  struct {
    const char* exposure;
    const char* shown;
  } cases[] = {
      {"local", "this computer only"},
      {"all", "all networks"},
      {"network", "one network"},
      {"", "-"},
  };
  for (const auto& c : cases) {
    Row r;
    r.listener = {"TCP", "10.0.0.5", 80, 1, "srv", ""};
    r.listener.Exposure = c.exposure;
    const std::string text = whoText({r});
    EXPECT_NE(text.find(std::string("\n  exposure        ") + c.shown + "\n"), std::string::npos)
        << c.exposure << ":\n"
        << text;
  }
}

}  // namespace
}  // namespace kelvorn
