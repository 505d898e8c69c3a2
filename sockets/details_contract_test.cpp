// The detail reads on the real operating system: our own command line, and
// the clients of a listener this test connects to itself. Run inside a
// private network namespace, so only this test's connections are there.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "core/platform.h"
#include "core/text.h"
#include "sockets/details.h"
#include "sockets/discovery.h"
#include "sockets/records.h"
#include "tests/support/test_process.h"

#ifdef _WIN32
#include <windows.h>

#include "sockets/win/process_list_win.h"
#else
#include <unistd.h>
#endif

namespace kelvorn {
namespace {

TEST(Details, OurOwnCommandLineNamesThisProgram) {
  auto source = systemDetails();
  const std::string line = tidyCommandLine(source->commandLine(testing::testProcessId()));
  // Wine (8.0) answers the command-line query with "invalid class", so
  // there the field stays empty and only real Windows can show it.
  if (line.empty() && underWine()) GTEST_SKIP() << "wine does not tell command lines";
  const std::string program = ::testing::internal::GetArgvs().front();
  std::string name = baseName(program);
  // Windows command lines may leave out the ".exe" that the path carries.
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  EXPECT_NE(line.find(name), std::string::npos) << line;
  EXPECT_EQ(tidyCommandLine(source->commandLine(0x7FFFFFF0)), "");  // no such process
}

TEST(Details, ClientsOfAListenerOnEveryAddress) {
  namespace ip = boost::asio::ip;
  boost::asio::io_context io;
  ip::tcp::acceptor acceptor(io, ip::tcp::endpoint(ip::make_address("0.0.0.0"), 0));
  const auto port = acceptor.local_endpoint().port();
  const ip::tcp::endpoint target(ip::make_address("127.0.0.1"), port);
  ip::tcp::socket a(io), b(io);
  a.connect(target);
  b.connect(target);
  ip::tcp::socket sa = acceptor.accept();
  ip::tcp::socket sb = acceptor.accept();

  std::vector<Listener> ls(1);
  ls[0].Proto = "TCP";
  ls[0].Addr = "0.0.0.0";
  ls[0].Port = port;
  auto table = systemDetails()->connections();
  ASSERT_TRUE(table) << table.error();
  countClients(ls, *table);
  EXPECT_EQ(ls[0].Clients, 2);
}

#ifdef _WIN32
// Windows always runs services (wine too: its service host runs a few), and
// each one lives in some process of the process list.
TEST(Details, ServicesAreFoundInTheirProcesses) {
  std::vector<std::uint32_t> pids;
  for (const auto& [pid, name] : processList()) pids.push_back(pid);
  const ServiceNames found = systemDetails()->services(pids);
  ASSERT_FALSE(found.empty());
  for (const auto& [pid, names] : found) {
    EXPECT_FALSE(names.empty()) << pid;
    EXPECT_EQ(names.find(",,"), std::string::npos) << names;
  }
}
#endif

}  // namespace
}  // namespace kelvorn
