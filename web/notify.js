// Desktop notifications: the browser's permission, whether anyone is
// looking at the page, and one notification per scan. All of them share
// one tag, so a newer notification takes the place of the older.
const TAG = "kelvorn-events";

export const REFUSED = "Kelvorn may not show notifications. To allow them, open the site settings " +
  "of this window (the icon left of the address, or chrome://settings/content/notifications), " +
  "set Notifications to Allow for Kelvorn's address, then turn this on again.";

function api() { return typeof Notification === "function" ? Notification : null; }

export function granted() {
  const N = api();
  return !!N && N.permission === "granted";
}

// Resolves true when the page may notify, asking the browser first when it
// has not been asked yet.
export function ask() {
  const N = api();
  if (!N) return Promise.resolve(false);
  if (N.permission === "granted") return Promise.resolve(true);
  try {
    return Promise.resolve(N.requestPermission()).then((p) => p === "granted", () => false);
  } catch (e) {
    return Promise.resolve(false);
  }
}

// A page that is visible and focused tells its own way (the toast).
export function watched() {
  return document.visibilityState === "visible" && document.hasFocus();
}

// What happened, as a notification's title says it after the port.
const HAPPENED = {
  "new": "new", "gone": "gone", "restarted": "restarted", "down": "down", "errors": "errors",
  "healthy": "healthy", "exposed": "open to the network", "shared": "shared",
  "cert-expired": "certificate expired", "cert-expiring": "certificate expiring",
};

// A short title for one event, which a notification shows whole: protocol,
// port, what happened and the process ("TCP 7000 gone: python3.11"). An
// event about no port keeps its text.
export function titleOf(e) {
  if (!(Number(e.port) > 0)) return String(e.text);
  const what = Object.prototype.hasOwnProperty.call(HAPPENED, e.kind) ? HAPPENED[e.kind]
    : String(e.kind || "changed").toLowerCase();
  const who = e.process ? String(e.process) : Number(e.pid) > 0 ? "PID " + e.pid : "another account";
  return e.proto + " " + e.port + " " + what + ": " + who;
}

// One notification for the events of one scan: a lone event's title, with
// its text as the body; otherwise "N changes" with the first three titles.
// onClick() runs after the window has been brought forward.
export function show(events, onClick) {
  const N = api();
  if (!N || !events.length) return false;
  const one = events.length === 1;
  try {
    const n = new N(one ? titleOf(events[0]) : events.length + " changes", {
      body: one ? String(events[0].text) : events.slice(0, 3).map(titleOf).join("\n"),
      tag: TAG,
      renotify: true,
      icon: "icon.png",
    });
    n.onclick = () => {
      try { window.focus(); } catch (e) { /* the window stays where it is */ }
      onClick();
      n.close();
    };
  } catch (e) {
    return false;  // the browser would not show it (no permission, no service)
  }
  return true;
}
