// Bringing the running copy's window forward on an X display: the window
// manager is asked, as a taskbar asks it, to activate the browser's window
// (_NET_ACTIVE_WINDOW), which also restores it when minimised.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "app/instance.h"
#include "app/linux/window_choice_linux.h"

namespace kelvorn {
namespace {

// The few parts of libX11's C interface used here, as it defines them for
// 64-bit Linux: resource IDs and atoms are unsigned long, format-32
// property data arrives as an array of long, and an event is a union of
// 24 longs.
struct XDisplay;
using XWindow = unsigned long;
using XAtom = unsigned long;

constexpr int kXSuccess = 0;
constexpr int kXFalse = 0;
constexpr int kXTrue = 1;
constexpr XAtom kXaAtom = 4;
constexpr XAtom kXaCardinal = 6;
constexpr XAtom kXaWindow = 33;
constexpr int kClientMessage = 33;
constexpr long kSubstructureNotifyMask = 1L << 19;
constexpr long kSubstructureRedirectMask = 1L << 20;

struct XClientMessage {
  int type;
  unsigned long serial;
  int sendEvent;
  XDisplay* display;
  XWindow window;
  XAtom messageType;
  int format;
  union {
    char b[20];
    short s[10];
    long l[5];
  } data;
};

union XEventRecord {
  int type;
  XClientMessage client;
  long pad[24];
};
static_assert(sizeof(XEventRecord) == 24 * sizeof(long));

using XErrorHandler = int (*)(XDisplay*, void*);

// The message's first value: 2 says the request stands for a direct action
// of the user, as a taskbar's click does; the user has just started
// Kelvorn again. Window managers that guard against focus stealing refuse
// or only flag the window for an application's own request (1) that
// carries no timestamp of a user event, and this process has none.
constexpr long kSourceUserAction = 2;

// libX11 is loaded at a second start only, so the program starts and runs
// on a machine without X. Loaded once and never unloaded.
struct Xlib {
  XDisplay* (*openDisplay)(const char*) = nullptr;
  int (*closeDisplay)(XDisplay*) = nullptr;
  XWindow (*defaultRootWindow)(XDisplay*) = nullptr;
  XAtom (*internAtom)(XDisplay*, const char*, int) = nullptr;
  int (*getWindowProperty)(XDisplay*, XWindow, XAtom, long, long, int, XAtom, XAtom*, int*,
                           unsigned long*, unsigned long*, unsigned char**) = nullptr;
  int (*free)(void*) = nullptr;
  int (*sendEvent)(XDisplay*, XWindow, int, long, XEventRecord*) = nullptr;
  int (*flush)(XDisplay*) = nullptr;
  XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;

  bool ready() const { return setErrorHandler != nullptr; }
};

template <typename Fn>
bool bind(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  return fn != nullptr;
}

const Xlib& xlib() {
  static const Xlib loaded = [] {
    Xlib x;
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return x;
    Xlib all;
    if (bind(lib, "XOpenDisplay", all.openDisplay) &&
        bind(lib, "XCloseDisplay", all.closeDisplay) &&
        bind(lib, "XDefaultRootWindow", all.defaultRootWindow) &&
        bind(lib, "XInternAtom", all.internAtom) &&
        bind(lib, "XGetWindowProperty", all.getWindowProperty) && bind(lib, "XFree", all.free) &&
        bind(lib, "XSendEvent", all.sendEvent) && bind(lib, "XFlush", all.flush) &&
        bind(lib, "XSetErrorHandler", all.setErrorHandler)) {
      x = all;
    }
    return x;
  }();
  return loaded;
}

// A window that closes between the listing and the reading of its
// properties answers with an error; Xlib's own handler would end the
// process for it. The request then fails, and the window is passed over.
int ignoreXError(XDisplay*, void*) {
  return 0;
}

class Connection {
 public:
  explicit Connection(const Xlib& x) : x_(x), display_(x.openDisplay(nullptr)) {}
  ~Connection() {
    if (display_) x_.closeDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  explicit operator bool() const { return display_ != nullptr; }
  XDisplay* display() const { return display_; }

  // An atom the server already knows; None (0) otherwise: a name nobody
  // has used is on no window, and asking creates none.
  XAtom atom(const char* name) const { return x_.internAtom(display_, name, kXTrue); }

  // The items of a format-32 property of the given type; empty when the
  // window has none, has it in another type or format, or is gone.
  std::vector<unsigned long> property(XWindow w, XAtom name, XAtom type) const {
    // In 32-bit units; far beyond any client list or state.
    constexpr long kMaxItems = 1L << 16;
    if (name == 0 || type == 0) return {};
    XAtom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = x_.getWindowProperty(display_, w, name, 0, kMaxItems, kXFalse, type,
                                            &actualType, &format, &count, &after, &data);
    std::vector<unsigned long> items;
    if (status == kXSuccess && data && actualType == type && format == 32) {
      const auto* values = reinterpret_cast<const long*>(data);
      items.reserve(count);
      for (unsigned long i = 0; i < count; ++i)
        items.push_back(static_cast<unsigned long>(values[i]));
    }
    if (data) x_.free(data);
    return items;
  }

 private:
  const Xlib& x_;
  XDisplay* display_;
};

bool activateOnDisplay(std::int64_t pid) {
  const Xlib& x = xlib();
  if (!x.ready()) return false;
  x.setErrorHandler(ignoreXError);
  Connection conn(x);
  if (!conn) return false;
  const XWindow root = x.defaultRootWindow(conn.display());

  const XAtom activeWindow = conn.atom("_NET_ACTIVE_WINDOW");
  if (!listsAtom(conn.property(root, conn.atom("_NET_SUPPORTED"), kXaAtom), activeWindow))
    return false;

  const XAtom wmPid = conn.atom("_NET_WM_PID");
  const XAtom wmState = conn.atom("WM_STATE");
  const XAtom windowType = conn.atom("_NET_WM_WINDOW_TYPE");
  const XAtom transientFor = conn.atom("WM_TRANSIENT_FOR");
  std::vector<ClientWindow> clients;
  for (XWindow w : conn.property(root, conn.atom("_NET_CLIENT_LIST"), kXaWindow)) {
    clients.push_back({w, conn.property(w, wmPid, kXaCardinal), conn.property(w, wmState, wmState),
                       conn.property(w, windowType, kXaAtom),
                       conn.property(w, transientFor, kXaWindow)});
  }
  const auto chosen = chooseBrowserWindow(clients, pid, conn.atom("_NET_WM_WINDOW_TYPE_NORMAL"));
  if (!chosen) return false;

  XEventRecord event{};
  event.client.type = kClientMessage;
  event.client.sendEvent = kXTrue;
  event.client.display = conn.display();
  event.client.window = *chosen;
  event.client.messageType = activeWindow;
  event.client.format = 32;
  event.client.data.l[0] = kSourceUserAction;
  event.client.data.l[1] = 0;  // no user event's time: "now"
  event.client.data.l[2] = 0;  // no window of this process is active
  const int sent = x.sendEvent(conn.display(), root, kXFalse,
                               kSubstructureRedirectMask | kSubstructureNotifyMask, &event);
  x.flush(conn.display());
  return sent != 0;
}

}  // namespace

// The exchange runs on a thread of its own under a limit: a display that
// takes the connection but never answers (a stopped X server, a forwarded
// display whose link has died) would otherwise hold the second start for
// good. Past the limit the start goes on as without X and opens a window.
bool bringWindowForward(std::int64_t pid) {
  constexpr std::chrono::seconds kLimit{3};
  if (pid <= 0 || pid > 0x7fffffff) return false;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  auto answer = std::make_shared<std::promise<bool>>();
  auto done = answer->get_future();
  std::thread([pid, answer] { answer->set_value(activateOnDisplay(pid)); }).detach();
  if (done.wait_for(kLimit) != std::future_status::ready) return false;
  return done.get();
}

}  // namespace kelvorn
