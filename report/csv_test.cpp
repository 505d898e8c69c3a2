#include "report/csv.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace kelvorn {
namespace {

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  struct {
    const char* field;
    const char* want;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"cr\rhere", "\"cr\rhere\""},
      {" leading blank", "\" leading blank\""},
      {"\tleading tab", "\"'\tleading tab\""},
      {"trailing blank ", "trailing blank "},
      {"\\.", "\"\\.\""},
      {"\\.x", "\\.x"},
      {"x\\.", "x\\."},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, csvField(c.field)) << quote(c.field);
}

TEST(CsvField, FormulaLeadsBecomePlainText) {
  struct {
    const char* field;
    const char* want;
  } cases[] = {
      {"=1+2", "'=1+2"},
      {"=HYPERLINK(\"http://x.test\",\"a\")", "\"'=HYPERLINK(\"\"http://x.test\"\",\"\"a\"\")\""},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tcmd", "\"'\tcmd\""},
      // The "=" follows a line break as well.
      {"\r=1", "\"'\r'=1\""},
      {"=a,b", "\"'=a,b\""},
      {"a=1", "a=1"},
      {" =1", "\" =1\""},
      {"'quoted", "'quoted"},
      // A cell may start inside the field: after ";", a tab or a line break.
      {"a;=cmd|' /C calc'!A0;", "a;'=cmd|' /C calc'!A0;"},
      {"a;+1;-2;@x", "a;'+1;'-2;'@x"},
      {"a\t=1", "a\t'=1"},
      {"a\n=1", "\"a\n'=1\""},
      {"a\r\n-1", "\"a\r\n'-1\""},
      {"=1;=2", "'=1;'=2"},
      {";;=1", ";;'=1"},
      {"a; =1", "a; =1"},
      {"a;b=1", "a;b=1"},
      {"a;\t", "a;\t"},
      {"a,=1", "\"a,=1\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, csvField(c.field)) << quote(c.field);

  Row r;
  r.listener = {"TCP", "0.0.0.0", 80, 42, "-srv", "=cmd|' /c calc'!A1"};
  r.probe.Health = "ok";
  r.probe.LatencyMs = -1;
  r.probe.Title = "@title";
  r.probe.Server = "+server";
  EXPECT_EQ("TCP,80,0.0.0.0,'-srv,42,'=cmd|' /c calc'!A1,,,ok,-1,0,'@title,'+server,,,false\n",
            csvRow(r));
}

TEST(CsvRow, ColumnsInExportOrder) {
  EXPECT_EQ(
      "Protocol,Port,Bind address,Process,PID,Path,Service,Type,Health,Latency ms,HTTP status,"
      "Page title,Server,Link,Note,System\n",
      csvHeader());
  Row web{{"TCP", "0.0.0.0, ::", 8080, 4321, "node.exe", "C:\\Apps\\node.exe"},
          {"ok", 3, "Node.js app", "web", "Shop, \"beta\"", 200, "nginx", "http://127.0.0.1:8080/",
           " note"},
          false,
          99};
  EXPECT_EQ(
      "TCP,8080,\"0.0.0.0, ::\",node.exe,4321,C:\\Apps\\node.exe,Node.js app,web,ok,3,200,"
      "\"Shop, \"\"beta\"\"\",nginx,http://127.0.0.1:8080/,\" note\",false\n",
      csvRow(web));
  Row udp{{"UDP", "0.0.0.0", 5353, 4, "System", ""},
          {"n/a", 0, "mDNS", "udp", "", 0, "", "", ""},
          true,
          1};
  EXPECT_EQ("UDP,5353,0.0.0.0,System,4,,mDNS,udp,n/a,0,0,,,,,true\n", csvRow(udp));
  Row negative{
      {"TCP", "::", 1, -7, "", ""}, {"down", -1, "", "other", "", 0, "", "", ""}, false, 0};
  EXPECT_EQ("TCP,1,::,,-7,,,other,down,-1,0,,,,,false\n", csvRow(negative));
}

TEST(ExportFileName, HostAndLocalTime) {
  EXPECT_EQ("Kelvorn_PC-7_2025-03-07_142509.csv", exportFileName("PC-7", "2025-03-07_142509"));
  // A host name that could not be read leaves two underscores in a row.
  EXPECT_EQ("Kelvorn__2025-03-07_142509.csv", exportFileName("", "2025-03-07_142509"));
}

TEST(ExportFileName, LaterCopiesOfOneSecond) {
  EXPECT_EQ("Kelvorn_PC-7_2025-03-07_142509.csv", exportFileName("PC-7", "2025-03-07_142509", 1));
  EXPECT_EQ("Kelvorn_PC-7_2025-03-07_142509-2.csv", exportFileName("PC-7", "2025-03-07_142509", 2));
  EXPECT_EQ("Kelvorn_PC-7_2025-03-07_142509-13.csv",
            exportFileName("PC-7", "2025-03-07_142509", 13));
}

}  // namespace
}  // namespace kelvorn
