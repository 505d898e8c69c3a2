#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <thread>

#include "server/http/http_server.h"

namespace kelvorn {
namespace {

// A port below the unprivileged start is refused with access-denied, which a
// start reports in its own words rather than as a port in use.
TEST(HttpServer, APrivilegedPortWithoutThePrivilegeIsAccessDenied) {
  int start = 1024;
  std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >> start;
  if (start <= 1) GTEST_SKIP() << "every port is unprivileged here";
  bool dropped = false;
  std::optional<ListenError> refusal;
  std::thread([&] {
    // Capabilities belong to a thread: this one alone gives up the right to
    // bind low ports, as an ordinary user's program never had it.
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
    dropped = ::syscall(SYS_capset, &head, none) == 0;
    if (!dropped) return;
    auto server = HttpServer::listen("127.0.0.1:" + std::to_string(start - 1));
    if (!server) refusal = server.error();
  }).join();
  if (!dropped) GTEST_SKIP() << "capabilities cannot be dropped here";
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->kind, ListenError::Kind::AccessDenied) << refusal->message;
}

}  // namespace
}  // namespace kelvorn
