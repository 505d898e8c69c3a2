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

// One notification for the events of one scan: the text of a lone event,
// otherwise "N changes" with the first three texts. onClick() runs after
// the window has been brought forward.
export function show(events, onClick) {
  const N = api();
  if (!N || !events.length) return false;
  const texts = events.map((e) => String(e.text));
  const one = texts.length === 1;
  try {
    const n = new N(one ? texts[0] : texts.length + " changes", {
      body: one ? "" : texts.slice(0, 3).join("\n"),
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
