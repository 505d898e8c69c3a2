// The Alerts tab's lines, as plain functions: repeats of one port and kind
// within an hour make one line, a listener that went and came back counts
// as one repeat, lines the history wrote with a count group the same way,
// and the level filter.
import { test } from "node:test";
import assert from "node:assert/strict";
import { groupEvents, passesLevel } from "../../web/alert_groups.js";

const T0 = 1700000000;
const ev = (dt, kind, port, extra = {}) => ({
  time: T0 + dt, kind, port, proto: "TCP", pid: 500, process: "python3.11",
  level: kind === "gone" ? "alert" : "info", text: kind + " " + port + " at " + dt, ...extra,
});
const never = () => false;
// A line as text, without the clock of its group ("since 10:00").
const shown = (l) => (l.text === null ? l.last.text : l.text.replace(/ since \d+:\d\d( [AP]M)?/, ""));

test("alert lines: repeats within an hour make one line, by port and kind", () => {
  const cases = [
    { name: "one event is its own line",
      events: [ev(0, "new", 4000)], want: ["new 4000 at 0"] },
    { name: "one gone and its return stay two lines",
      events: [ev(0, "gone", 4000), ev(5, "new", 4000)], want: ["gone 4000 at 0", "new 4000 at 5"] },
    { name: "gone and back twelve times",
      events: Array.from({ length: 24 }, (_, i) => ev(i * 20, i % 2 ? "new" : "gone", 4000)),
      want: ["Gone and back 12 times"] },
    { name: "the new one of a pair may come first; the line says the port went last",
      events: Array.from({ length: 6 }, (_, i) => ev(i * 20, i % 2 ? "gone" : "new", 4000)),
      want: ["Gone and back 3 times, then gone"] },
    { name: "restarted twelve times",
      events: Array.from({ length: 12 }, (_, i) => ev(i * 300, "restarted", 4000)), want: ["Restarted 12 times"] },
    { name: "past an hour a new line begins",
      events: [ev(0, "restarted", 4000), ev(10, "restarted", 4000), ev(3600, "restarted", 4000), ev(3610, "restarted", 4000)],
      want: ["Restarted 2 times", "Restarted 2 times"] },
    { name: "other ports and kinds keep apart",
      events: [ev(0, "down", 4000), ev(1, "down", 4001), ev(2, "down", 4000), ev(3, "healthy", 4000)],
      want: ["down 4001 at 1", "down 4000 at 2 (2 times)", "healthy 4000 at 3"] },
    { name: "events about no port stand alone",
      events: [ev(0, "first-scan", 0), ev(1, "first-scan", 0)], want: ["first-scan 0 at 0", "first-scan 0 at 1"] },
    { name: "history lines with a count: gone and back the smaller count",
      events: [ev(500, "gone", 4000, { count: 14, first: T0 }), ev(510, "new", 4000, { count: 12, first: T0 + 5 })],
      want: ["Gone and back 12 times"] },
    { name: "a history line with a count alone",
      events: [ev(900, "restarted", 4000, { count: 30, first: T0 })], want: ["Restarted 30 times"] },
  ];
  for (const c of cases) {
    assert.deepEqual(groupEvents(c.events, never).map(shown), c.want, c.name);
  }
});

test("alert lines: level, quiet and unread of a group", () => {
  const events = [ev(0, "gone", 4000, { quiet: true }), ev(5, "new", 4000, { quiet: true }),
                  ev(10, "gone", 4000), ev(15, "new", 4000), ev(20, "restarted", 5000, { quiet: true })];
  const lines = groupEvents(events, (e) => e.time >= T0 + 10 && !e.quiet);
  assert.deepEqual(lines.map((l) => [shown(l), l.level, l.quiet, l.unread, l.counted]), [
    ["Gone and back 2 times", "alert", false, true, true],
    ["restarted 5000 at 20", "info", true, false, false],
  ]);
  const cases = [["info", [true, true, true]], ["warn", [false, true, true]], ["alert", [false, false, true]]];
  for (const [min, want] of cases) {
    assert.deepEqual(["info", "warn", "alert"].map((level) => passesLevel({ level }, min)), want, min);
  }
});
