// The lines of the Alerts tab: repeats of one port and kind within an hour
// make one line, so a server that restarts all day does not bury the rest.
// A listener that went and came back counts as one repeat of "Gone and
// back". A line the history wrote for several events carries `count` (how
// many) and `first` (the time of the first of them), and groups the same
// way: a gone line and a new line of one port in one hour read "Gone and
// back N times", N the smaller count.

export const HOUR = 3600;

// How a line's level ranks; a line's level is its highest event's.
const RANK = { info: 0, warn: 1, alert: 2 };
const rank = (level) => RANK[level] || 0;

function countOf(e) {
  const n = Math.floor(Number(e.count));
  return n > 1 ? n : 1;
}
function firstOf(e) {
  const t = Number(e.first);
  return t > 0 && t <= Number(e.time) ? t : Number(e.time);
}

// Events of one port group by protocol, port and kind, a listener's going
// and coming back together; events without a port or kind stand alone.
function groupKey(e) {
  if (!(Number(e.port) > 0) || !e.kind) return null;
  const kind = e.kind === "gone" || e.kind === "new" ? "gone-new" : e.kind;
  return e.proto + " " + e.port + " " + kind;
}

function clock(t) {
  return new Date(t * 1000).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
}

function times(n) { return n === 1 ? "1 time" : n + " times"; }

// The text of a line of several events; null when they make no repeat
// (one gone and its return stay two lines).
function groupText(g) {
  const since = " since " + clock(g.start);
  if (g.kind === "gone-new") {
    const back = Math.min(g.gone, g.came);
    if (back >= 2) return "Gone and back " + times(back) + since + (g.last.kind === "gone" ? ", then gone" : "");
    if (g.gone > 0 && g.came > 0) return null;
  }
  if (g.total < 2) return null;
  if (g.kind === "restarted") return "Restarted " + times(g.total) + since;
  return String(g.last.text) + " (" + times(g.total) + since + ")";
}

// events: oldest first, as the snapshot holds them; unread(e): whether an
// event is unread. Returns the lines, oldest first: { events, last (the
// newest event), level, quiet (every event quiet), unread (any unread),
// counted (any unread warning or alert, which the Alerts badge counts),
// text (null for a lone event: its own text) }.
export function groupEvents(events, unread) {
  const lines = [];
  const open = new Map();  // group key -> the line it adds to
  const sorted = events.map((e, i) => ({ e, i }))
    .sort((a, b) => firstOf(a.e) - firstOf(b.e) || a.i - b.i).map((x) => x.e);
  for (const e of sorted) {
    const key = groupKey(e);
    let g = key === null ? null : open.get(key);
    if (g && firstOf(e) - g.start >= HOUR) g = null;
    if (!g) {
      g = { kind: key === null ? null : key.slice(key.lastIndexOf(" ") + 1), start: firstOf(e), events: [],
            total: 0, gone: 0, came: 0, last: e };
      lines.push(g);
      if (key !== null) open.set(key, g);
    }
    g.events.push(e);
    const n = countOf(e);
    g.total += n;
    if (e.kind === "gone") g.gone += n;
    if (e.kind === "new") g.came += n;
    if (Number(e.time) >= Number(g.last.time)) g.last = e;
  }
  const out = [];
  for (const g of lines) {
    const text = g.events.length > 1 || g.total > 1 ? groupText(g) : null;
    if (text === null && g.events.length > 1) {
      // No repeat to tell: each event keeps its own line.
      for (const e of g.events) out.push(line([e], e, null, unread));
    } else {
      out.push(line(g.events, g.last, text, unread));
    }
  }
  return out.sort((a, b) => Number(a.last.time) - Number(b.last.time));
}

function line(events, last, text, unread) {
  let level = "info";
  for (const e of events) if (rank(e.level) > rank(level)) level = e.level;
  return {
    events, last, text, level,
    quiet: events.every((e) => !!e.quiet),
    unread: events.some(unread),
    counted: events.some((e) => e.level !== "info" && unread(e)),
  };
}

// Whether a line passes the level filter: "info" shows every line, "warn"
// warnings and alerts, "alert" alerts only.
export function passesLevel(l, min) {
  return rank(l.level) >= rank(min);
}
