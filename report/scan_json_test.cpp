#include "report/scan_json.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace kelvorn {
namespace {

TEST(Json, SnapshotKeysInOrderWithNullListsBeforeTheFirstScan) {
  EXPECT_EQ(dumpJson(toJson(Snapshot{})),
            R"({"rows":null,"events":null,"lastScan":-62135596800,"scanMs":0,)"
            R"("scanning":false,"error":"","host":""})");
}

TEST(Json, RowFieldsStandFlatInDeclaredOrder) {
  Row r;
  r.listener = {"TCP", "0.0.0.0, ::", 80, 1234, "nginx.exe", "C:\\nginx\\nginx.exe"};
  r.probe = {"ok", 3, "HTTP web", "web", "Welcome", 200, "nginx", "http://localhost:80/", ""};
  r.System = false;
  r.FirstSeen = 1700000000;
  r.listener.Exposure = "all";
  r.listener.Cmdline = "nginx -g \"daemon off;\"";
  r.listener.Services = "nginx";
  r.listener.Clients = 2;
  r.SharedWith = {{77, "node.exe", "127.0.0.1, ::1"}, {0, "", "::"}};
  r.listener.Cwd = "C:\\srv";
  r.listener.Project = "site";
  r.listener.ParentPID = 4;
  r.listener.ParentName = "services.exe";
  r.probe.Cert = {"localhost", "Dev CA", 1800000000, false};
  EXPECT_EQ(dumpJson(toJson(r)),
            R"({"proto":"TCP","addr":"0.0.0.0, ::","port":80,"pid":1234,"process":"nginx.exe",)"
            R"("path":"C:\\nginx\\nginx.exe","health":"ok","latencyMs":3,"service":"HTTP web",)"
            R"("kind":"web","title":"Welcome","status":200,"server":"nginx",)"
            R"("url":"http://localhost:80/","note":"","system":false,"firstSeen":1700000000,)"
            R"("exposure":"all","cmdline":"nginx -g \"daemon off;\"","services":"nginx",)"
            R"("clients":2,"sharedWith":[{"pid":77,"process":"node.exe","addr":"127.0.0.1, ::1"},)"
            R"({"pid":0,"process":"","addr":"::"}],"cwd":"C:\\srv","project":"site",)"
            R"("parentPid":4,"parentName":"services.exe","cert":{"subject":"localhost",)"
            R"("issuer":"Dev CA","expires":1800000000,"selfSigned":false}})");
}

TEST(Json, RowsWithoutDetailsCarryTheKeysEmpty) {
  // Rows of another computer, for instance, know none of these.
  EXPECT_NE(dumpJson(toJson(Row{})).find(R"("firstSeen":0,"exposure":"","cmdline":"",)"
                                         R"("services":"","clients":0,"sharedWith":[],)"
                                         R"("cwd":"","project":"","parentPid":0,)"
                                         R"("parentName":"","cert":{}})"),
            std::string::npos);
}

TEST(Json, EventsCarryWhatTheyAreAboutAfterTheirText) {
  Event e{1700000000, "alert", "Gone: x"};
  e.Kind = "gone";
  e.Proto = "TCP";
  e.Port = 3000;
  e.PID = 51;
  e.Process = "node";
  e.Quiet = true;
  EXPECT_EQ(dumpJson(toJson(e)),
            R"({"time":1700000000,"level":"alert","text":"Gone: x","kind":"gone",)"
            R"("proto":"TCP","port":3000,"pid":51,"process":"node","quiet":true,"read":false})");
  // A line of the history that stands for repeats says so after "read".
  e.Read = true;
  e.Count = 12;
  e.First = 1699996400;
  Snapshot s;
  s.Events = {e};
  EXPECT_NE(encodeSnapshot(s).find(R"("quiet":true,"read":true,"count":12,"first":1699996400})"),
            std::string::npos)
      << encodeSnapshot(s);
}

TEST(Json, CommandLinesWithNulAndControlBytesStayValidJson) {
  Row r;
  r.listener.Cmdline = std::string("a\0b\x01\x1b[31m\xff", 10);
  const std::string text = dumpJson(toJson(r));
  EXPECT_NE(text.find(R"("cmdline":"a\u0000b\u0001\u001b[31m)"
                      "\xEF\xBF\xBD\""),
            std::string::npos)
      << text;
  EXPECT_EQ(Json::parse(text).at("cmdline").get<std::string>(),
            std::string("a\0b\x01\x1b[31m\xEF\xBF\xBD", 12));
}

// The writer lays a document out exactly as dumpJson does, compact and
// indented, for every kind of value and string.
TEST(Json, WriterMatchesDumpJson) {
  Snapshot s;
  Row r;
  r.listener = {"UDP",
                "::",
                5353,
                7,
                "m\xC3\xBC"
                "ller.exe",
                "C:\\Program Files\\x.exe"};
  r.probe = {"n/a",
             0,
             "mDNS",
             "udp",
             "tab\there \"q\" \\ \x01\x1f\x7f <b>&amp; \xE2\x80\xA8 \xF0\x9F\x98\x80",
             0,
             "",
             "",
             "\b\f\n\r"};
  r.FirstSeen = -1;
  s.Rows = {r, r};
  s.Events = {{1, "info", "First scan: 2 listening ports found"}};
  s.Error = "x";
  for (int indent : {-1, 2}) {
    EXPECT_EQ(encodeSnapshot(s, indent), dumpJson(toJson(s), indent)) << indent;
    EXPECT_EQ(encodeSnapshot(Snapshot{}, indent), dumpJson(toJson(Snapshot{}), indent)) << indent;
  }
  JsonWriter w(2);
  w.beginObject().key("a").beginArray().endArray().key("b").beginObject().endObject().endObject();
  Json j = Json::object();
  j["a"] = Json::array();
  j["b"] = Json::object();
  EXPECT_EQ(w.take(), dumpJson(j, 2));
}

// A writer with a sink hands on the same document in pieces, and never cuts
// one inside a string: each piece is whole UTF-8 text for a console.
TEST(Json, WriterPiecesJoinToTheDocumentAndNeverCutACharacter) {
  Snapshot s;
  Row r;
  r.listener = {"TCP", "::", 80, 7, "â¬ð mÃ¼"
                                    "ller.exe"};
  r.probe.Title = "â¨ <b>&amp; ðð";
  s.Rows = {r, r, r};
  s.Events = {{1, "info", "Ã©tÃ©"}};
  for (int indent : {-1, 2}) {
    const std::string whole = encodeSnapshot(s, indent);
    for (std::size_t chunk : {1, 7, 64, 1 << 20}) {
      std::string joined;
      std::size_t pieces = 0;
      JsonWriter w(indent, [&](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        EXPECT_EQ(validUtf8(piece), piece) << chunk;
        joined += piece;
        ++pieces;
      }, chunk);
      writeJson(w, s);
      const std::string rest = w.take();
      EXPECT_EQ(validUtf8(rest), rest);
      EXPECT_EQ(joined + rest, whole) << indent << " " << chunk;
      EXPECT_EQ(pieces > 1, chunk < whole.size() / 2) << chunk;
    }
  }
}

}  // namespace
}  // namespace kelvorn
