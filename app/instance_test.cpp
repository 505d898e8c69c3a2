#include "app/instance.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/text.h"
#include "sockets/discovery.h"
#include "tests/support/test_folder.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

struct Folder : testing::TempFolder {
  Folder() : TempFolder("instance") {}
  std::string str() const { return pathToUtf8(path); }
  std::string text(int port) const { return testing::fileText(path / instanceFileName(port)); }
};

const std::string kKey(64, 'c');

TEST(InstanceFile, WrittenReadAndReplaced) {
  Folder dir;
  ASSERT_TRUE(writeInstanceFile(dir.str(), {4321, 47290, kKey}));
  EXPECT_EQ("{\"pid\":4321,\"port\":47290,\"key\":\"" + kKey + "\"}", dir.text(47290));
  auto got = readInstanceFile(dir.str(), 47290);
  ASSERT_TRUE(got);
  EXPECT_EQ(4321, got->pid);
  EXPECT_EQ(47290, got->port);
  EXPECT_EQ(kKey, got->key);
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(0, ::stat((dir.path / "instance-47290.json").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
#endif
  // A later copy on the same port replaces it; a copy on another port keeps
  // its own file.
  ASSERT_TRUE(writeInstanceFile(dir.str(), {5555, 47290, std::string(64, 'd')}));
  ASSERT_TRUE(writeInstanceFile(dir.str(), {6666, 47291, kKey}));
  EXPECT_EQ(5555, readInstanceFile(dir.str(), 47290)->pid);
  EXPECT_EQ(6666, readInstanceFile(dir.str(), 47291)->pid);
  // Nothing else is left in the folder.
  std::size_t files = 0;
  for (auto& e : fs::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(2u, files);
}

TEST(InstanceFile, RemovedOnlyByTheProcessItNames) {
  Folder dir;
  ASSERT_TRUE(writeInstanceFile(dir.str(), {4321, 47290, kKey}));
  removeInstanceFile(dir.str(), 47290, 1234);
  EXPECT_TRUE(readInstanceFile(dir.str(), 47290)) << "another process's file stays";
  removeInstanceFile(dir.str(), 47290, 4321);
  EXPECT_FALSE(fs::exists(dir.path / "instance-47290.json"));
  removeInstanceFile(dir.str(), 47290, 4321);  // already gone: nothing to do
}

TEST(InstanceFile, BrokenFilesReadAsNone) {
  Folder dir;
  const char* texts[] = {
      "",
      "not json",
      "[]",
      "{\"pid\":1,\"port\":47290}",
      "{\"pid\":\"1\",\"port\":47290,\"key\":\"k\"}",
      "{\"pid\":1,\"port\":47291,\"key\":\"k\"}",  // names another port
  };
  for (const char* t : texts) {
    std::ofstream(dir.path / "instance-47290.json", std::ios::binary) << t;
    EXPECT_FALSE(readInstanceFile(dir.str(), 47290)) << t;
  }
  EXPECT_FALSE(readInstanceFile(dir.str(), 1));
}

TEST(InstanceFile, WindowAddressCarriesTheKeyInItsFragment) {
  EXPECT_EQ("http://127.0.0.1:47290/#k=" + kKey, windowAddress(47290, kKey));
}

TEST(SecondStart, PortHeldByEveryListenerOfThePort) {
  auto rec = [](int port, std::uint32_t pid, Protocol proto = Protocol::TCP) {
    SocketRecord r;
    r.proto = proto;
    r.port = port;
    r.pid = pid;
    return r;
  };
  struct {
    const char* name;
    std::vector<SocketRecord> records;
    bool unknownPasses;
    bool held;
  } cases[] = {
      {"the copy alone", {rec(47290, 100), rec(80, 7)}, false, true},
      {"IPv4 and IPv6 both the copy's", {rec(47290, 100), rec(47290, 100)}, false, true},
      {"nobody listens", {rec(80, 100)}, false, false},
      {"another process", {rec(47290, 200)}, false, false},
      {"the copy and another process", {rec(47290, 100), rec(47290, 200)}, false, false},
      {"UDP on the port does not count", {rec(47290, 200, Protocol::UDP)}, false, false},
      {"owner unknown where the platform names owners", {rec(47290, 0)}, false, false},
      {"owner unknown under Wine", {rec(47290, 0)}, true, true},
      {"another process under Wine", {rec(47290, 200)}, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.held, portHeldBy(c.records, 47290, 100, c.unknownPasses)) << c.name;
}

#ifndef _WIN32
// The ID of a process that has ended and been reaped.
std::int64_t endedPid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}
#endif

TEST(SecondStart, RunsThisProgramOnlyForALiveProcessOfThisImage) {
  EXPECT_TRUE(runsThisProgram(currentPid()));
  for (std::int64_t pid : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{0x7ffffffc}})
    EXPECT_FALSE(runsThisProgram(pid)) << pid;
#ifndef _WIN32
  EXPECT_FALSE(runsThisProgram(endedPid()));
  // A live process of another image.
  pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "30", nullptr);
    ::_exit(127);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (testing::fileText("/proc/" + std::to_string(child) + "/comm") != "sleep\n" &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  EXPECT_FALSE(runsThisProgram(child));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
#endif
}

// This test process plays the running copy: it holds a listening socket and
// its instance file names it, as Kelvorn's does. Under Wine every socket's
// owner reads as PID 0, and the copy must still be found.
TEST(SecondStart, OwnRunningCopyIsTheLiveListenerOfThisProgram) {
  namespace ip = boost::asio::ip;
  boost::asio::io_context io;
  ip::tcp::acceptor listener(io, ip::tcp::endpoint(ip::address_v4::loopback(), 0));
  const int port = listener.local_endpoint().port();
  Folder dir;
  ASSERT_TRUE(writeInstanceFile(dir.str(), {currentPid(), port, kKey}));
  Discovery discovery;
  auto found = ownRunningCopy(discovery, dir.str(), port);
  ASSERT_TRUE(found);
  EXPECT_EQ(kKey, found->key);

  // The same file where no listener is, and naming a process that is gone.
  EXPECT_FALSE(ownRunningCopy(discovery, dir.str(), port + 1 == 65536 ? 1 : port + 1));
#ifndef _WIN32
  ASSERT_TRUE(writeInstanceFile(dir.str(), {endedPid(), port, kKey}));
  EXPECT_FALSE(ownRunningCopy(discovery, dir.str(), port));
#endif
}

#ifndef _WIN32
// Only a file this user alone could have written is believed: a planted
// file would choose the key and the process that the second start trusts.
TEST(SecondStart, InstanceFilesOthersCouldHaveWrittenAreRefused) {
  enum Setup {
    Plain,
    FolderWorldWritable,
    FolderGroupWritableOwnGroup,
    FolderGroupWritableOtherGroup,
    FileWorldWritable,
    FileOfAnotherAccount,
    FolderOfAnotherAccount,
    Symlink,
    Fifo
  };
  struct {
    const char* name;
    Setup setup;
    bool read;
  } cases[] = {
      {"the copy's own file", Plain, true},
      {"a folder any account can write", FolderWorldWritable, false},
      {"a folder the user's own group can write (umask 002)", FolderGroupWritableOwnGroup, true},
      {"a folder another group can write", FolderGroupWritableOtherGroup, false},
      {"a file others can write", FileWorldWritable, false},
      {"a file of another account", FileOfAnotherAccount, false},
      {"a folder of another account", FolderOfAnotherAccount, false},
      {"a symbolic link to a good file", Symlink, false},
      {"a FIFO", Fifo, false},
  };
  const bool root = ::geteuid() == 0;
  for (const auto& c : cases) {
    if (!root && (c.setup == FileOfAnotherAccount || c.setup == FolderOfAnotherAccount ||
                  c.setup == FolderGroupWritableOtherGroup))
      continue;  // only root can give a file away
    Folder top;
    fs::path data = top.path / "Kelvorn";
    fs::create_directory(data);
    ::chmod(data.c_str(), 0700);
    fs::path file = data / instanceFileName(47290);
    ASSERT_TRUE(writeInstanceFile(pathToUtf8(data), {4321, 47290, kKey}));
    switch (c.setup) {
      case Plain:
        break;
      case FolderWorldWritable:
        ::chmod(data.c_str(), 0777);
        break;
      case FolderGroupWritableOwnGroup:
        ::chmod(data.c_str(), 0770);
        break;
      case FolderGroupWritableOtherGroup:
        ASSERT_EQ(0, ::chown(data.c_str(), ::geteuid(), 65534));
        ::chmod(data.c_str(), 0770);
        break;
      case FileWorldWritable:
        ::chmod(file.c_str(), 0666);
        break;
      case FileOfAnotherAccount:
        ASSERT_EQ(0, ::chown(file.c_str(), 65534, 65534));
        break;
      case FolderOfAnotherAccount:
        ASSERT_EQ(0, ::chown(data.c_str(), 65534, 65534));
        break;
      case Symlink:
        fs::rename(file, top.path / "good.json");
        fs::create_symlink(top.path / "good.json", file);
        break;
      case Fifo:
        fs::remove(file);
        ASSERT_EQ(0, ::mkfifo(file.c_str(), 0600));
        break;
    }
    EXPECT_EQ(c.read, readInstanceFile(pathToUtf8(data), 47290).has_value()) << c.name;
  }
}
#endif

}  // namespace
}  // namespace kelvorn
