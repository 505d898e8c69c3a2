#include "sockets/linux/sock_diag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/linux/fd.h"

namespace kelvorn {

std::optional<std::vector<ProcSocket>> diagSockets(int protocol, int family, std::uint32_t states) {
  UniqueFd nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!nl) return std::nullopt;

  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } ask{};
  ask.head.nlmsg_len = sizeof ask;
  ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.req.sdiag_family = static_cast<std::uint8_t>(family);
  ask.req.sdiag_protocol = static_cast<std::uint8_t>(protocol);
  ask.req.idiag_states = states;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl.get(), &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
      0) {
    return std::nullopt;
  }

  std::vector<ProcSocket> out;
  alignas(nlmsghdr) static thread_local char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::recv(nl.get(), buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    auto left = static_cast<unsigned>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) return out;
      // An error answers a family or protocol the kernel has no list for.
      if (h->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        continue;
      }
      const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      ProcSocket s;
      std::memcpy(s.addr, m->id.idiag_src, family == AF_INET6 ? 16 : 4);
      s.port = (m->id.idiag_sport & 0xFF) << 8 | m->id.idiag_sport >> 8;  // network byte order
      std::memcpy(s.remote, m->id.idiag_dst, family == AF_INET6 ? 16 : 4);
      s.remotePort = (m->id.idiag_dport & 0xFF) << 8 | m->id.idiag_dport >> 8;
      s.state = m->idiag_state;
      s.inode = m->idiag_inode;
      out.push_back(s);
    }
  }
}

}  // namespace kelvorn
