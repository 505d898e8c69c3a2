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
  const std::string good = historyLine(event(1, "one"));
  const std::string torn = historyLine(event(2, "two")).substr(0, 30);
  put(dir.path / kHistoryFile, good + torn);
  EventHistory h(dir.path);
  EXPECT_EQ(texts(h.readAll()), std::vector<std::string>{"one"});
  EXPECT_FALSE(h.append({event(3, "three"), event(4, "four")}));
  EXPECT_EQ(texts(h.readAll()), (std::vector<std::string>{"one", "three", "four"}));
  EXPECT_EQ(fileText(dir.path / kHistoryFile),
            good + torn + "\n" + historyLine(event(3, "three")) + historyLine(event(4, "four")));
}

// At 1 MiB the file becomes events.1.jsonl, replacing the older one, so
// both together stay near 2 MiB; reading goes on across both, in order.
TEST(EventHistory, RotatesAtTheBoundKeepingOneOlderFile) {
  Folder dir;
  EventHistory h(dir.path);
  const std::string pad(200, 'x');
  // Times of one length, so that every line is as long as the first.
  const std::int64_t t0 = 1'000'000;
  const std::size_t perLine = historyLine(event(t0, pad)).size();
  const std::size_t linesPerFile = (EventHistory::kRotateBytes + perLine - 1) / perLine;
  std::int64_t t = t0;
  auto batch = [&](std::size_t n) {
    std::vector<Event> events;
    for (std::size_t i = 0; i < n; ++i) events.push_back(event(++t, pad));
    return events;
  };
  ASSERT_FALSE(h.append(batch(linesPerFile - 1)));
  EXPECT_FALSE(fs::exists(dir.path / kOlderHistoryFile)) << "just under the bound";
  ASSERT_FALSE(h.append(batch(1)));
  EXPECT_TRUE(fs::exists(dir.path / kOlderHistoryFile)) << "at the bound";
  EXPECT_FALSE(fs::exists(dir.path / kHistoryFile));
  ASSERT_FALSE(h.append(batch(3)));
  auto all = h.readAll();
  ASSERT_EQ(all.size(), linesPerFile + 3);
  EXPECT_EQ(all.front().Time, t0 + 1);
  EXPECT_EQ(all.back().Time, t);

  // A second rotation keeps only the newer file, just over the bound.
  ASSERT_FALSE(h.append(batch(linesPerFile - 3)));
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
  ASSERT_FALSE(h.append({event(3, "c")}));
  auto recent = h.recent(2);
  EXPECT_EQ(texts(recent), (std::vector<std::string>{"b", "c"}));
  for (const Event& e : recent) EXPECT_TRUE(e.Read);
}

TEST(EventHistory, AFailedWriteIsToldOnce) {
  Folder dir;
  put(dir.path / "plain", "x");
  EventHistory h(dir.path / "plain" / "Kelvorn");
  auto first = h.append({event(1, "a")});
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("events.jsonl"), std::string::npos) << *first;
  EXPECT_FALSE(h.append({event(2, "b")}));
}

}  // namespace
}  // namespace kelvorn
