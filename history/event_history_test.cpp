#include "history/event_history.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_folder.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;
using testing::fileText;

struct Folder : testing::TempFolder {
  Folder() : TempFolder("history") {}
};

void put(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

Event event(std::int64_t time, std::string text, int port = 3000) {
  Event e{time, "alert", std::move(text), "gone", "TCP", port, 4100, "node.exe", true, false};
  return e;
}

// An event of a port of its own, so that no two of them are repeats.
Event single(std::int64_t time, std::string text) {
  return event(time, std::move(text), 10000 + static_cast<int>(time % 50000));
}

std::vector<std::string> texts(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const Event& e : events) out.push_back(e.Text);
  return out;
}

TEST(EventHistory, ALineIsTheEventAsTheSnapshotWritesItWithoutRead) {
  Event e = event(1741353909, "Gone: <app> & co");
  e.Read = true;
  EXPECT_EQ(historyLine(e),
            R"({"time":1741353909,"level":"alert","text":"Gone: \u003capp\u003e \u0026 co",)"
            R"("kind":"gone","proto":"TCP","port":3000,"pid":4100,"process":"node.exe",)"
            R"("quiet":true})"
            "\n");
  auto back = eventFromLine(historyLine(e));
  ASSERT_TRUE(back);
  EXPECT_EQ(historyLine(*back), historyLine(e));
  EXPECT_FALSE(back->Read);
}

// Whatever else a line holds is skipped, never fatal: lines of another
// program, of a later Kelvorn with other types, a line torn by a crash.
TEST(EventHistory, LinesThatAreNotEventsAreSkipped) {
  const std::string good1 = historyLine(event(1, "one"));
  const std::string good2 = historyLine(event(2, "two"));
  struct {
    const char* name;
    std::string line;
  } foreign[] = {
      {"not JSON", "hello\n"},
      {"empty line", "\n"},
      {"an array", "[1,2]\n"},
      {"time as text", R"({"time":"1","level":"info","text":"x"})"
                       "\n"},
      {"no text", R"({"time":1,"level":"info"})"
                  "\n"},
      {"unknown level", R"({"time":1,"level":"debug","text":"x"})"
                        "\n"},
      {"port as text", R"({"time":1,"level":"info","text":"x","port":"80"})"
                       "\n"},
      {"two values", good1.substr(0, good1.size() - 1) + good1},
  };
  for (const auto& c : foreign) {
    Folder dir;
    put(dir.path / kHistoryFile, good1 + c.line + good2);
    EXPECT_EQ(texts(EventHistory(dir.path).readAll()), (std::vector<std::string>{"one", "two"}))
        << c.name;
  }
  // An older line without the newer keys still reads.
  Folder dir;
  put(dir.path / kHistoryFile, R"({"time":5,"level":"info","text":"old"})"
                               "\n");
  auto old = EventHistory(dir.path).readAll();
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0].Kind, "");
}

TEST(EventHistory, ALineTornByACrashIsSkippedAndTheNextWriteStartsAfreshLine) {
  Folder dir;
  const std::string good = historyLine(single(1, "one"));
  const std::string torn = historyLine(single(2, "two")).substr(0, 30);
  put(dir.path / kHistoryFile, good + torn);
  EventHistory h(dir.path);
  EXPECT_EQ(texts(h.readAll()), std::vector<std::string>{"one"});
  EXPECT_TRUE(h.append({single(3, "three"), single(4, "four")}).empty());
  EXPECT_EQ(texts(h.readAll()), (std::vector<std::string>{"one", "three", "four"}));
  EXPECT_EQ(fileText(dir.path / kHistoryFile),
            good + torn + "\n" + historyLine(single(3, "three")) + historyLine(single(4, "four")));
}

// At the bound the file becomes events.1.jsonl, replacing the older one, so
// both together stay near twice the bound; reading goes on across both, in order.
TEST(EventHistory, RotatesAtTheBoundKeepingOneOlderFile) {
  Folder dir;
  EventHistory h(dir.path);
  const std::string pad(200, 'x');
  // Times of one length, so that every line is as long as the first.
  const std::int64_t t0 = 1'000'000;
  const std::size_t perLine = historyLine(single(t0, pad)).size();
  const std::size_t linesPerFile = (EventHistory::kRotateBytes + perLine - 1) / perLine;
  std::int64_t t = t0;
  auto batch = [&](std::size_t n) {
    std::vector<Event> events;
    for (std::size_t i = 0; i < n; ++i) events.push_back(single(++t, pad));
    return events;
  };
  ASSERT_TRUE(h.append(batch(linesPerFile - 1)).empty());
  EXPECT_FALSE(fs::exists(dir.path / kOlderHistoryFile)) << "just under the bound";
  ASSERT_TRUE(h.append(batch(1)).empty());
  EXPECT_TRUE(fs::exists(dir.path / kOlderHistoryFile)) << "at the bound";
  EXPECT_FALSE(fs::exists(dir.path / kHistoryFile));
  ASSERT_TRUE(h.append(batch(3)).empty());
  auto all = h.readAll();
  ASSERT_EQ(all.size(), linesPerFile + 3);
  EXPECT_EQ(all.front().Time, t0 + 1);
  EXPECT_EQ(all.back().Time, t);

  // A second rotation keeps only the newer file, just over the bound.
  ASSERT_TRUE(h.append(batch(linesPerFile - 3)).empty());
  EXPECT_FALSE(fs::exists(dir.path / kHistoryFile));
  all = h.readAll();
  EXPECT_EQ(all.size(), linesPerFile);
  EXPECT_EQ(all.front().Time, t0 + static_cast<std::int64_t>(linesPerFile) + 1);
  EXPECT_LT(fs::file_size(dir.path / kOlderHistoryFile), EventHistory::kRotateBytes + perLine);
}

TEST(EventHistory, RecentEventsAreTheNewestAndMarkedRead) {
  Folder dir;
  EventHistory h(dir.path);
  EXPECT_TRUE(h.recent(500).empty()) << "no history yet";
  put(dir.path / kOlderHistoryFile, historyLine(event(1, "a")) + historyLine(event(2, "b")));
  ASSERT_TRUE(h.append({single(3, "c")}).empty());
  auto recent = h.recent(2);
  EXPECT_EQ(texts(recent), (std::vector<std::string>{"b", "c"}));
  for (const Event& e : recent) EXPECT_TRUE(e.Read);
}

// Repeats of one port and kind within an hour of the first are one line:
// the first is written at once, the others are counted and written as the
// newest of them with "count" and "first" when the hour ends or Kelvorn
// stops. Another port or kind is a window of its own; a window that counted
// a single repeat writes it as a line of its own.
TEST(EventHistory, RepeatsOfOnePortAndKindWithinAnHourAreOneLine) {
  Folder dir;
  std::int64_t now = 10'000;
  EventHistory h(dir.path, [&] { return now; });
  auto kind = [](std::int64_t t, std::string k, int port = 4000) {
    Event e = event(t, k + " " + std::to_string(t), port);
    e.Kind = std::move(k);
    return e;
  };
  ASSERT_TRUE(h.append({kind(10'000, "gone"), kind(10'010, "new")}).empty());
  for (std::int64_t t = 10'100; t < 10'600; t += 100) {
    ASSERT_TRUE(h.append({kind(t, "gone"), kind(t + 10, "new")}).empty());
  }
  ASSERT_TRUE(h.append({kind(10'700, "gone", 5000), kind(10'800, "down")}).empty());
  ASSERT_TRUE(h.append({kind(10'900, "down")}).empty());
  EXPECT_EQ(texts(h.readAll()),
            (std::vector<std::string>{"gone 10000", "new 10010", "gone 10700", "down 10800"}));

  // The hours of the first gone and new end: their lines are written.
  now = 10'010 + 3600;
  ASSERT_TRUE(h.append({}).empty());
  auto all = h.readAll();
  ASSERT_EQ(texts(all), (std::vector<std::string>{"gone 10000", "new 10010", "gone 10500",
                                                   "new 10510", "gone 10700", "down 10800"}));
  EXPECT_EQ(all[2].Count, 5);
  EXPECT_EQ(all[2].First, 10'100);
  EXPECT_EQ(all[3].Count, 5);
  EXPECT_EQ(all[3].First, 10'110);
  EXPECT_EQ(all[2].Port, 4000);
  EXPECT_EQ(all[4].Count, 0) << "a line that stands for one event has no count";

  // A repeat after its hour opens a window of its own; Kelvorn stops and
  // the counted line of down (one repeat) is written as that event.
  ASSERT_TRUE(h.append({kind(14'000, "gone"), kind(14'100, "gone")}).empty());
  ASSERT_TRUE(h.flush().empty());
  all = h.readAll();
  ASSERT_EQ(texts(all), (std::vector<std::string>{"gone 10000", "new 10010", "gone 10500",
                                                   "new 10510", "gone 10700", "down 10800",
                                                   "down 10900", "gone 14000", "gone 14100"}));
  EXPECT_EQ(all[6].Count, 0);
  EXPECT_EQ(all[8].Count, 0);
  EXPECT_NE(fileText(dir.path / kHistoryFile).find(R"("quiet":true,"count":5,"first":10100})"),
            std::string::npos);
}

// Sockets of other accounts (no owner Kelvorn may name) fill at most a
// quarter of the file: beyond it their events are not kept, the user's own
// still are, and the log is told once.
TEST(EventHistory, OtherAccountsEventsTakeAtMostAQuarter) {
  Folder dir;
  auto other = [](std::int64_t t, int port) {
    return Event{t, "info", "New: Service on TCP port " + std::to_string(port) + " ()", "new",
                 "TCP", port, 0, "", false, false};
  };
  // Nearly a quarter already there, from an earlier run.
  std::string earlier;
  int port = 1;
  while (earlier.size() + 200 < EventHistory::kOtherAccountsBytes)
    earlier += historyLine(other(1000, port++));
  put(dir.path / kHistoryFile, earlier);
  EventHistory h(dir.path);
  std::vector<Event> flood;
  for (int i = 0; i < 50; ++i) flood.push_back(other(2000, 10000 + i));
  flood.push_back(single(2001, "mine"));
  auto log = h.append(flood);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("other accounts"), std::string::npos) << log[0];
  ASSERT_TRUE(h.append({other(2002, 20000), single(2003, "mine too")}).empty())
      << "told once";
  const std::string text = fileText(dir.path / kHistoryFile);
  EXPECT_LE(text.size() - historyLine(single(2001, "mine")).size() -
                historyLine(single(2003, "mine too")).size(),
            EventHistory::kOtherAccountsBytes);
  auto all = h.readAll();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].Text, "mine");
  EXPECT_EQ(all.back().Text, "mine too");
}

// A write that fails (a full disk) may leave part of a line: the next write
// that works starts on a fresh line, whenever it comes. Failures are logged
// at most once in ten minutes, with how many went untold, and a write that
// works again says so.
TEST(EventHistory, AfterAFailedWriteTheTornEndIsEndedAndFailuresAreLoggedSparingly) {
  Folder dir;
  const fs::path folder = dir.path / "Kelvorn";
  fs::create_directories(folder);
  std::int64_t now = 50'000;
  EventHistory h(folder, [&] { return now; });
  ASSERT_TRUE(h.append({single(1, "one")}).empty());

  // The folder is gone and a file stands in its place: every write fails.
  fs::rename(folder, dir.path / "away");
  put(folder, "x");
  auto first = h.append({single(2, "lost")});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NE(first[0].find("events.jsonl"), std::string::npos) << first[0];
  now += 60;
  EXPECT_TRUE(h.append({single(3, "lost")}).empty()) << "within ten minutes";
  now += 60;
  EXPECT_TRUE(h.append({single(4, "lost")}).empty());
  now += EventHistory::kFailureLogSeconds;
  auto later = h.append({single(5, "lost")});
  ASSERT_EQ(later.size(), 1u);
  EXPECT_NE(later[0].find("(3 failed writes since the last told)"), std::string::npos)
      << later[0];

  // Space comes back, after the failed write left a torn line.
  fs::remove(folder);
  fs::rename(dir.path / "away", folder);
  const std::string torn = historyLine(single(6, "torn")).substr(0, 25);
  put(folder / kHistoryFile, fileText(folder / kHistoryFile) + torn);
  auto back = h.append({single(7, "seven")});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_NE(back[0].find("works again"), std::string::npos) << back[0];
  EXPECT_EQ(texts(h.readAll()), (std::vector<std::string>{"one", "seven"}));
  EXPECT_TRUE(fileText(folder / kHistoryFile).ends_with(torn + "\n" + historyLine(single(7, "seven"))));
}

}  // namespace
}  // namespace kelvorn
