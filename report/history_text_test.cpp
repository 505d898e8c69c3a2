#include "report/history_text.h"

#include <gtest/gtest.h>

#include <ctime>

#include "core/clock.h"

namespace kelvorn {
namespace {

// The date and time as the local clock shows t, in the log's form.
std::string localStamp(std::int64_t t) {
  const std::tm tm = localTime(static_cast<std::time_t>(t));
  char buf[32];
  return std::string(buf, std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm));
}

TEST(HistoryText, OneLinePerEventAndThePortFilter) {
  const std::vector<Event> events = {
      {1741353909, "info", "First scan: 3 listening ports found", "first-scan"},
      {1741353912, "info", "New: Vite on TCP port 3000 (node.exe)", "new", "TCP", 3000, 7},
      {1741353915, "warn", "Two\tprograms\x1b[2J", "shared", "TCP", 8080, 8},
      {1741353918, "alert", "Gone: mDNS on UDP port 3000 (svc)", "gone", "UDP", 3000, 9},
  };
  const std::string first = localStamp(1741353909) + " info First scan: 3 listening ports found\n";
  const std::string newer =
      localStamp(1741353912) + " info New: Vite on TCP port 3000 (node.exe)\n";
  const std::string shared = localStamp(1741353915) + " warn Two\\x09programs\\x1b[2J\n";
  const std::string gone = localStamp(1741353918) + " alert Gone: mDNS on UDP port 3000 (svc)\n";
  struct {
    int port;
    std::string want;
  } cases[] = {
      {0, first + newer + shared + gone},
      {3000, newer + gone},  // either protocol
      {8080, shared},
      {443, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(historyText(events, c.port), c.want) << c.port;
  EXPECT_EQ(historyText({}), "");
}

// A line that stands for repeats of one port and kind says how many and
// since when; one that stands for a single event says nothing more.
TEST(HistoryText, ALineOfRepeatsSaysHowManyAndSinceWhen) {
  Event repeats{1741357500, "alert", "Gone: Web app on TCP port 4000 (python3)", "gone", "TCP", 4000, 9};
  repeats.Count = 12;
  repeats.First = 1741353920;
  Event single = repeats;
  single.Count = 0;
  EXPECT_EQ(historyText({repeats, single}),
            localStamp(1741357500) + " alert Gone: Web app on TCP port 4000 (python3) (12 times since " +
                localStamp(1741353920) + ")\n" + localStamp(1741357500) +
                " alert Gone: Web app on TCP port 4000 (python3)\n");
}

// An event's text holds a process name and a page title, which may carry an
// 8-bit control as one raw byte.
TEST(HistoryText, EightBitControlsAreEscaped) {
  const std::vector<Event> events = {
      {1741353912, "info", "New: \x9B" "2J on TCP port 3000 (\xC2\x9B" "2J)", "new", "TCP", 3000, 7}};
  EXPECT_EQ(historyText(events),
            localStamp(1741353912) + " info New: \\x9b2J on TCP port 3000 (\\u009b2J)\n");
}

}  // namespace
}  // namespace kelvorn
