// The alerts tab: the event list with its unread badge, the read mark this
// browser profile keeps, the alert settings (tone, desktop notifications),
// and what this profile keeps about the list: whether quiet events show
// and the lowest level shown. Repeats of one port and kind within an hour
// make one line (see alert_groups.js). Events the server wrote as quiet,
// and those loaded from an earlier run, are listed but never unread.
import { byId, esc, KeyedList, setText, setClass, toast } from "./dom.js";
import { groupEvents, passesLevel } from "./alert_groups.js";
import * as notify from "./notify.js";

function eventsOf(s) { return (s && s.events) || []; }

const READ_KEY = "kv.readEvents";
// Kept beside the read mark and the density, not in the server's settings.
const QUIET_KEY = "kv.showQuiet";
const LEVEL_KEY = "kv.alertLevel";
const LEVELS = ["info", "warn", "alert"];

function stored(key) {
  try {
    return localStorage.getItem(key);
  } catch (e) {
    return null;
  }
}
function keep(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch (e) {
    // The choice then lasts for this page only.
  }
}

function loadReadMark() {
  const t = stored(READ_KEY);
  const n = (t === null || t === "") ? 0 : Number(t);
  return isFinite(n) ? n : 0;
}

// The row an event is about, as a button that shows it in the table.
function whereCell(e) {
  if (!(e.port > 0)) return "";
  return '<button class="ghost evrow" data-proto="' + esc(e.proto) + '" data-port="' + esc(e.port) +
    '" data-pid="' + esc(e.pid) + '" title="Show this row on the This computer tab">' +
    esc(e.proto) + " " + esc(e.port) + (e.process ? " \u00b7 " + esc(e.process) : "") + "</button>";
}

// onReveal(proto, port, pid): an event naming a row was clicked.
export function createAlerts({ store, onReveal }) {
  let readUpTo = loadReadMark();  // events up to this time have been read
  const eventList = new KeyedList(byId("events"), "li", "span", ["t", "w", "x"]);
  const timeText = new Map();  // event time -> its local date and time, made once
  const quietBox = byId("fQuiet");
  const levelBox = byId("alertLevel");
  quietBox.checked = stored(QUIET_KEY) === "1";
  levelBox.value = LEVELS.includes(stored(LEVEL_KEY)) ? stored(LEVEL_KEY) : "info";

  function eventTime(t) {
    let s = timeText.get(t);
    if (s === undefined) {
      if (timeText.size > 2000) timeText.clear();
      s = esc(new Date(t * 1000).toLocaleString());
      timeText.set(t, s);
    }
    return s;
  }

  const isUnread = (e) => e.time > readUpTo && !e.quiet && !e.read;

  function render(snap) {
    const lines = groupEvents(eventsOf(snap), isUnread);
    const unread = lines.filter((l) => l.counted).length;
    const badge = byId("alertCount");
    setText(badge, unread);
    setClass(badge, "hidden", unread === 0);

    // Events carry no id: a line is its newest event's time, level and
    // text (its first event's for a group), and the same again count on.
    const showQuiet = quietBox.checked;
    const level = levelBox.value;
    const items = [];
    const count = {};
    for (let i = lines.length - 1; i >= 0; i--) {
      const l = lines[i];
      if ((l.quiet && !showQuiet) || !passesLevel(l, level)) continue;
      const e = l.text === null ? l.last : l.events[0];
      const k = (l.text === null ? "" : "group ") + e.time + " " + e.level + " " + e.text;
      count[k] = (count[k] || 0) + 1;
      items.push({
        key: k + " " + count[k],
        cls: l.level + (l.unread ? " unread" : "") + (l.quiet ? " quiet" : ""),
        cells: [eventTime(l.last.time), whereCell(l.last),
                l.text === null ? esc(l.last.text) : '<span title="' + esc(l.last.text) + '">' + esc(l.text) + "</span>"],
      });
    }
    if (!items.length) {
      const hidden = lines.length > 0;
      items.push({ key: "", cls: "", cells: ["", "", hidden ? "No events at this level." : "No events yet."] });
    }
    eventList.sync(items);
  }

  // Everything in the snapshot counts as read, here and after a reload.
  function markRead(snap) {
    const ev = eventsOf(snap);
    readUpTo = ev.length ? ev[ev.length - 1].time : Math.floor(Date.now() / 1000);
    keep(READ_KEY, String(readUpTo));
    render(snap);
  }

  store.subscribe((changed) => {
    if (changed.has("snapshot")) render(store.snapshot());
    // The notifications box reads on only where they will show: saved on
    // but not allowed in this window (another browser, a new profile), it
    // reads off, and turning it on asks the browser.
    if (changed.has("record")) {
      const settings = store.settings();
      byId("fSound").checked = !!settings.alertSound;
      byId("fNotify").checked = !!settings.notify && notify.granted();
    }
  });

  quietBox.addEventListener("change", () => {
    keep(QUIET_KEY, quietBox.checked ? "1" : "0");
    render(store.snapshot());
  });
  levelBox.addEventListener("change", () => {
    keep(LEVEL_KEY, levelBox.value);
    render(store.snapshot());
  });
  byId("clearAlerts").addEventListener("click", () => { markRead(store.snapshot()); });
  byId("fSound").addEventListener("change", () => { store.setSettings({ alertSound: byId("fSound").checked }); });
  // A refusal turns the box back off and says how to allow notifications.
  const notifyBox = byId("fNotify");
  notifyBox.addEventListener("change", () => {
    const on = notifyBox.checked;
    (on ? notify.ask() : Promise.resolve(false)).then((ok) => {
      if (on && !ok) toast(notify.REFUSED, true);
      store.setSettings({ notify: on && ok });
      notifyBox.checked = on && ok;
    });
  });
  byId("events").addEventListener("click", (ev) => {
    const li = ev.target && ev.target.closest ? ev.target.closest("li") : null;
    const b = li ? li.querySelector("button.evrow") : null;
    if (b) onReveal(b.getAttribute("data-proto"), Number(b.getAttribute("data-port")), Number(b.getAttribute("data-pid")));
  });
}
