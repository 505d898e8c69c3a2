// What the new events of a scan set off: the tone for an alert, and a toast
// for someone looking at the page or one desktop notification for someone
// who is not. Events the server wrote as quiet (a Quiet rule, a listener in
// the baseline) and those loaded from an earlier run (read) set off
// nothing. A listener that is gone is held back for the settle time and
// dropped together with its return when the same protocol, port and
// program come back within it: development servers reopen their port on
// every file save. Its return may come first, in the same scan: the new
// process listens before the old one's going is seen.
import { toast } from "./dom.js";
import { tone, SOUND_HINT } from "./tone.js";
import * as notify from "./notify.js";

// 10 s, or two scan periods when the refresh is slower.
export function settleMs(refreshSec) {
  return Math.max(10, 2 * (Number(refreshSec) || 0)) * 1000;
}

const who = (e) => e.proto + " " + e.port + " " + String(e.process || "").toLowerCase();

// settings(): the settings now; holdsLock(): whether this page holds the
// event lock (only that page notifies); openAlerts(): shows the Alerts tab.
export function createAnnouncer({ settings, holdsLock, openAlerts }) {
  let lastTime = 0;       // the newest event time seen, 0 before the first snapshot
  const held = new Map(); // who -> the gone event held back
  let soundHintShown = false;

  function announce(events) {
    if (!events.length) return;
    const s = settings();
    const alerts = events.filter((e) => e.level === "alert");
    const sounded = alerts.length && s.alertSound ? tone() : true;
    const told = events.filter((e) => e.kind !== "first-scan");
    if (s.notify && told.length && !notify.watched() && holdsLock() && notify.granted() &&
        notify.show(told, openAlerts)) return;
    if (alerts.length && s.alertSound) {
      let msg = String(alerts[alerts.length - 1].text);
      if (!sounded && !soundHintShown) {
        soundHintShown = true;
        msg += "\n" + SOUND_HINT;
      }
      toast(msg, true);
    }
  }

  // Called with every new snapshot.
  function scan(snap) {
    const ev = (snap && snap.events) || [];
    let newest = 0;
    for (const e of ev) newest = Math.max(newest, Number(e.time) || 0);
    const first = lastTime === 0;
    const fresh = first ? [] : ev.filter((e) => Number(e.time) > lastTime && !e.read);
    lastTime = Math.max(lastTime, newest) || 1;

    // A return and a going of one program in the same scan, in either
    // order, tell nothing.
    const cameNow = new Map();
    const wentNow = new Map();
    for (const e of fresh) {
      if (e.kind === "new") cameNow.set(who(e), e);
      else if (e.kind === "gone" && e.port) wentNow.set(who(e), e);
    }
    const both = new Set([...cameNow.keys()].filter((k) => wentNow.has(k)));

    const now = [];
    const gone = [];
    for (const e of fresh) {
      const k = who(e);
      if ((e.kind === "new" || e.kind === "gone") && both.has(k)) {
        continue;
      } else if (e.kind === "new" && held.has(k)) {
        // Back within the settle time, even quietly (a listener in the
        // baseline): neither its going nor its return is told.
        held.delete(k);
      } else if (e.quiet) {
        continue;
      } else if (e.kind === "gone" && e.port) {
        held.set(k, e);
        gone.push(e);
      } else {
        now.push(e);
      }
    }
    announce(now);
    if (gone.length) {
      setTimeout(() => {
        const still = gone.filter((e) => held.get(who(e)) === e);
        for (const e of still) held.delete(who(e));
        announce(still);
      }, settleMs(settings().refreshSec));
    }
  }

  return { scan };
}
