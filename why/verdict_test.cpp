#include "why/verdict.h"

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

constexpr BindResult F = BindResult::Free;
constexpr BindResult U = BindResult::InUse;
constexpr BindResult D = BindResult::Denied;
constexpr BindResult N = BindResult::Unavailable;

Listener holder(std::string addr, std::int64_t pid, std::string process) {
  Listener l;
  l.Proto = "TCP";
  l.Addr = std::move(addr);
  l.Port = 8080;
  l.PID = pid;
  l.Process = std::move(process);
  return l;
}

PortFacts linuxFacts(std::array<BindResult, 4> binds) {
  PortFacts f;
  f.port = 8080;
  f.binds = binds;
  f.listeners = std::vector<Listener>{};
  f.unprivilegedStart = 1024;
  f.mayBindLow = false;
  f.dynamicRange = PortRange{32768, 60999};
  f.reserved = false;
  f.timeWait = 0;
  return f;
}

PortFacts windowsFacts(std::array<BindResult, 4> binds) {
  PortFacts f;
  f.port = 8080;
  f.windows = true;
  f.binds = binds;
  f.listeners = std::vector<Listener>{};
  f.excluded4 = std::vector<PortRange>{};
  f.excluded6 = std::vector<PortRange>{};
  f.urlReservations = std::vector<std::string>{};
  f.dynamicRange = PortRange{49152, 65535};
  f.timeWait = 0;
  return f;
}

// Each address as "addr:verdict[kind,kind]", then the advice.
std::string render(const WhyAnswer& a) {
  std::string out = a.free ? "free" : "busy";
  for (const WhyAddress& w : a.addresses) {
    out += " " + w.addr + ":" + (!w.available ? "n/a" : w.free ? "free" : "busy") + "[";
    for (std::size_t i = 0; i < w.reasons.size(); ++i) {
      out += (i ? "," : "") + w.reasons[i].kind;
      if (w.reasons[i].pid) out += "=" + std::to_string(w.reasons[i].pid);
    }
    out += "]";
  }
  return out + " | " + a.advice;
}

TEST(JudgePort, NamesEveryCauseTheFactsShow) {
  struct Case {
    const char* name;
    PortFacts facts;
    const char* want;
  };
  std::vector<Case> cases;
  cases.push_back({"free everywhere", linuxFacts({F, F, F, F}),
                   "free 127.0.0.1:free[] 0.0.0.0:free[] ::1:free[] :::free[] | TCP port 8080 is "
                   "free: a program can use it."});
  {
    auto f = linuxFacts({F, F, N, N});
    cases.push_back({"no IPv6 does not count", f,
                     "free 127.0.0.1:free[] 0.0.0.0:free[] ::1:n/a[] :::n/a[] | TCP port 8080 is "
                     "free: a program can use it."});
  }
  {
    auto f = linuxFacts({U, U, F, U});
    f.listeners = std::vector<Listener>{holder("127.0.0.1", 1234, "python3")};
    cases.push_back({"listener on loopback blocks the wildcards of its family and ::", f,
                     "busy 127.0.0.1:busy[listener=1234] 0.0.0.0:busy[listener=1234] ::1:free[] "
                     ":::busy[listener=1234] | Free it with kelvorn -who 8080 and by ending "
                     "python3 (PID 1234), or use another port."});
  }
  {
    auto f = linuxFacts({U, U, U, U});
    f.listeners = std::vector<Listener>{holder("0.0.0.0, ::", 77, "nginx"), holder("::1", 78, "node")};
    cases.push_back({"two holders, each named where it overlaps, both in the advice", f,
                     "busy 127.0.0.1:busy[listener=77] 0.0.0.0:busy[listener=77] "
                     "::1:busy[listener=77,listener=78] :::busy[listener=77,listener=78] | Free it "
                     "with kelvorn -who 8080 and by ending nginx (PID 77) and node (PID 78), or "
                     "use another port."});
  }
  {
    auto f = linuxFacts({U, U, U, U});
    f.listeners = std::vector<Listener>{holder("127.0.0.1", 1, "node"), holder("::1", 2, "python3"),
                                        holder("0.0.0.0", 3, "ruby")};
    cases.push_back({"three holders of a shared port", f,
                     "busy 127.0.0.1:busy[listener=1,listener=3] 0.0.0.0:busy[listener=1,listener=3] "
                     "::1:busy[listener=2] :::busy[listener=1,listener=2,listener=3] | Free it with "
                     "kelvorn -who 8080 and by ending node (PID 1), python3 (PID 2) and ruby (PID "
                     "3), or use another port."});
  }
  {
    auto f = linuxFacts({U, U, F, U});
    f.listeners = std::vector<Listener>{holder("0.0.0.0", 0, "")};
    cases.push_back({"another account's program is not offered to be ended", f,
                     "busy 127.0.0.1:busy[listener] 0.0.0.0:busy[listener] ::1:free[] "
                     ":::busy[listener] | Free it with kelvorn -who 8080, or use another port."});
  }
  {
    auto f = linuxFacts({U, U, U, U});
    Listener ended = holder("::", 5120, "");
    ended.OwnerEnded = true;
    f.listeners = std::vector<Listener>{ended, holder("127.0.0.1", 5120, "newer")};
    cases.push_back({"a socket whose opener ended beside one of the process under its ID", f,
                     "busy 127.0.0.1:busy[listener=5120,listener=5120] "
                     "0.0.0.0:busy[listener=5120,listener=5120] ::1:busy[listener=5120] "
                     ":::busy[listener=5120,listener=5120] | Free it with kelvorn -who 8080 and "
                     "by ending newer (PID 5120), or use another port."});
  }
  {
    auto f = linuxFacts({U, U, F, U});
    f.listeners = std::vector<Listener>{holder("127.0.0.1", 1234, "python3")};
    f.timeWait = 2;
    cases.push_back({"TIME_WAIT beside a listener is its own connections: never told", f,
                     "busy 127.0.0.1:busy[listener=1234] 0.0.0.0:busy[listener=1234] ::1:free[] "
                     ":::busy[listener=1234] | Free it with kelvorn -who 8080 and by ending "
                     "python3 (PID 1234), or use another port."});
  }
  {
    auto f = windowsFacts({D, D, U, U});
    f.excluded4 = std::vector<PortRange>{{8000, 8099, false}};
    f.timeWait = 2;
    cases.push_back({"TIME_WAIT is no reason where another cause explains the bind", f,
                     "busy 127.0.0.1:busy[excluded] 0.0.0.0:busy[excluded] ::1:busy[time-wait] "
                     ":::busy[time-wait] | Use another port."});
  }
  {
    auto f = linuxFacts({D, D, D, D});
    f.port = 80;
    cases.push_back({"low port without the capability", f,
                     "busy 127.0.0.1:busy[unprivileged] 0.0.0.0:busy[unprivileged] "
                     "::1:busy[unprivileged] :::busy[unprivileged] | Use another port."});
  }
  {
    auto f = linuxFacts({F, F, F, F});
    f.port = 80;
    f.mayBindLow = true;
    cases.push_back({"low port with the capability", f,
                     "free 127.0.0.1:free[] 0.0.0.0:free[] ::1:free[] :::free[] | TCP port 80 is "
                     "free: a program can use it."});
  }
  {
    auto f = linuxFacts({F, F, F, F});
    f.reserved = true;
    f.timeWait = 2;
    cases.push_back({"reserved and TIME_WAIT on Linux are notes on a free port", f,
                     "free 127.0.0.1:free[time-wait,reserved] 0.0.0.0:free[time-wait,reserved] "
                     "::1:free[time-wait,reserved] :::free[time-wait,reserved] | TCP port 8080 is "
                     "free: a program can use it."});
  }
  {
    auto f = linuxFacts({U, U, F, U});
    f.timeWait = 1;
    cases.push_back({"TIME_WAIT left without SO_REUSEADDR blocks on Linux", f,
                     "busy 127.0.0.1:busy[time-wait] 0.0.0.0:busy[time-wait] ::1:free[time-wait] "
                     ":::busy[time-wait] | Wait 60 s for the lingering connections to close, or "
                     "use another port."});
  }
  {
    auto f = linuxFacts({F, F, F, F});
    f.port = 40000;
    f.reserved = std::unexpected(std::string("cannot read"));
    cases.push_back({"ephemeral note and an unreadable source", f,
                     "free 127.0.0.1:free[ephemeral,unchecked] 0.0.0.0:free[ephemeral,unchecked] "
                     "::1:free[ephemeral,unchecked] :::free[ephemeral,unchecked] | TCP port 40000 "
                     "is free: a program can use it."});
  }
  {
    auto f = windowsFacts({D, D, F, F});
    f.excluded4 = std::vector<PortRange>{{8000, 8099, false}, {50000, 50059, true}};
    cases.push_back({"excluded IPv4 range", f,
                     "busy 127.0.0.1:busy[excluded] 0.0.0.0:busy[excluded] ::1:free[] :::free[] | "
                     "Use another port."});
  }
  {
    auto f = windowsFacts({U, U, U, U});
    f.listeners = std::vector<Listener>{holder("0.0.0.0, ::", 4, "System")};
    f.urlReservations = std::vector<std::string>{"http://+:8080/app/"};
    cases.push_back(
        {"HTTP service: PID 4 and a reservation", f,
         "busy 127.0.0.1:busy[listener=4,http-service,http-service] "
         "0.0.0.0:busy[listener=4,http-service,http-service] "
         "::1:busy[listener=4,http-service,http-service] "
         ":::busy[listener=4,http-service,http-service] | Free it with kelvorn -who 8080 and by "
         "ending System (PID 4), or use another port."});
  }
  {
    auto f = windowsFacts({U, U, U, U});
    f.timeWait = 3;
    cases.push_back({"TIME_WAIT blocks on Windows", f,
                     "busy 127.0.0.1:busy[time-wait] 0.0.0.0:busy[time-wait] ::1:busy[time-wait] "
                     ":::busy[time-wait] | Wait 60 s for the lingering connections to close, or "
                     "use another port."});
  }
  {
    auto f = windowsFacts({F, F, F, F});
    f.excluded4 = std::unexpected(std::string("netsh gave no port table"));
    f.excluded6 = std::unexpected(std::string("netsh gave no port table"));
    f.urlReservations = std::unexpected(std::string("the HTTP service answered error 50"));
    f.dynamicRange = std::unexpected(std::string("netsh ended with status 1"));
    cases.push_back({"every Windows source failing still answers", f,
                     "free 127.0.0.1:free[unchecked,unchecked,unchecked,unchecked] "
                     "0.0.0.0:free[unchecked,unchecked,unchecked,unchecked] "
                     "::1:free[unchecked,unchecked,unchecked,unchecked] "
                     ":::free[unchecked,unchecked,unchecked,unchecked] | TCP port 8080 is free: a "
                     "program can use it."});
  }
  {
    auto f = linuxFacts({U, F, F, F});
    f.listeners = std::unexpected(std::string("netlink refused"));
    cases.push_back({"unreadable listeners", f,
                     "busy 127.0.0.1:busy[unchecked] 0.0.0.0:free[unchecked] ::1:free[unchecked] "
                     ":::free[unchecked] | Use another port."});
  }
  for (const Case& c : cases) EXPECT_EQ(render(judgePort(c.facts)), c.want) << c.name;
}

// The answer lists every holder once, as its row names it, for the page to
// offer its own actions; the sentences name another account's program and
// a socket whose opener has ended as the table does.
TEST(JudgePort, HoldersOnceEachAndNamedAsTheTableNamesThem) {
  auto f = linuxFacts({U, U, U, U});
  Listener ended = holder("::1", 5120, "");
  ended.OwnerEnded = true;
  f.listeners = std::vector<Listener>{holder("0.0.0.0, ::", 0, ""), holder("127.0.0.1", 434, "node"),
                                      ended};
  const WhyAnswer a = judgePort(f);
  EXPECT_EQ(a.holders, (std::vector<WhyHolder>{
                           {0, "", "0.0.0.0, ::"}, {434, "node", "127.0.0.1"}, {5120, "", "::1"}}));
  ASSERT_EQ(a.addresses[2].addr, "::1");
  ASSERT_EQ(a.addresses[2].reasons.size(), 2u);
  EXPECT_EQ(a.addresses[2].reasons[0],
            (WhyReason{"listener", "Held by (another account) listening on 0.0.0.0, :: port 8080.",
                       0, ""}));
  EXPECT_EQ(a.addresses[2].reasons[1],
            (WhyReason{"listener",
                       "Held by a socket on ::1 port 8080, opened by a process that has ended "
                       "(PID 5120).",
                       5120, ""}));
  EXPECT_EQ(a.advice, "Free it with kelvorn -who 8080 and by ending node (PID 434), or use another "
                      "port.");
  EXPECT_TRUE(judgePort(linuxFacts({F, F, F, F})).holders.empty());
}

TEST(JudgePort, SentencesNameTheFacts) {
  auto f = windowsFacts({D, F, F, F});
  f.excluded4 = std::vector<PortRange>{{8080, 8080, true}};
  f.listeners = std::vector<Listener>{holder("127.0.0.1", 9, "svc.exe")};
  f.urlReservations = std::unexpected(std::string("the HTTP service answered error 50"));
  const WhyAnswer a = judgePort(f);
  ASSERT_EQ(a.addresses[0].reasons.size(), 3u);
  EXPECT_EQ(a.addresses[0].reasons[0],
            (WhyReason{"listener", "Held by svc.exe (PID 9) listening on 127.0.0.1 port 8080.", 9,
                       "svc.exe"}));
  EXPECT_EQ(a.addresses[0].reasons[1].text,
            "Port 8080 lies in the excluded range 8080, set by an administrator.");
  EXPECT_EQ(a.addresses[0].reasons[2].text,
            "Could not check the URL reservations of the Windows HTTP service: the HTTP service "
            "answered error 50.");

  auto g = windowsFacts({D, D, D, D});
  g.excluded4 = std::vector<PortRange>{{8000, 8099, false}};
  g.excluded6 = std::vector<PortRange>{{8000, 8099, false}};
  EXPECT_EQ(judgePort(g).addresses[3].reasons[0].text,
            "Port 8080 lies in the excluded range 8000-8099: WSL2, Hyper-V or Docker usually set "
            "it, and it may move at the next restart.");
}

}  // namespace
}  // namespace kelvorn
