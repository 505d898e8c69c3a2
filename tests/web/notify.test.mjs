// Desktop notifications, rules, the baseline and quiet restarts against
// fixture replies. The browser's Notification is replaced by a recorder
// (permission granted unless a test says otherwise), the audio context by a
// tone counter, and whether the page is hidden or unfocused is set by the
// test. The fixture's events carry `quiet` as the server writes it for the
// rule and the baseline of each case.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, startStatic, openPage, snapshot, rows, until, shownPorts, SETTINGS } from "./harness.mjs";
import { STUBS } from "./notify_stubs.mjs";

let browser, web;
before(async () => { browser = await launch(); web = await startStatic(); });
after(async () => { await browser?.close(); await web?.close(); });

const CLOCK = new Date("2026-03-01T10:00:00Z");
const settle = () => new Promise((ok) => setTimeout(ok, 300));

const notes = (page) => page.evaluate(() => window.__notes.map(({ title, body, tag }) => ({ title, body, tag })));
const tones = (page) => page.evaluate(() => window.__tones);
const hide = (page, on = true) => page.evaluate((h) => { window.__hidden = h; }, on);
const badge = (page) => page.$eval("#alertCount", (b) => b.classList.contains("hidden") ? 0 : Number(b.textContent));
const toastText = (page) => page.$eval("#toast", (e) => e.classList.contains("hidden") ? "" : e.textContent);
const shownEvents = (page) => page.$$eval("#events li .x", (x) => x.length);

const ev = (time, kind, port, extra = {}) => {
  const proc = extra.process ?? "node.exe";
  const text = {
    "new": `New: ${proc} on TCP port ${port}`, gone: `Gone: ${proc} on TCP port ${port}`,
    down: `${proc} :${port} (PID 5120) stopped answering`, "first-scan": "First scan: 9 listening ports found",
  }[kind];
  const level = kind === "gone" || kind === "down" ? "alert" : "info";
  const first = kind === "first-scan";
  return { time, level, text, kind, proto: first ? "" : "TCP", port: first ? 0 : port, pid: first ? 0 : 5120,
           process: first ? "" : proc, quiet: false, read: false, ...extra };
};

// A page with the clock stopped, whose snapshot events the test sets;
// scan(events) serves them and lets the page fetch them. The Alerts tab
// shows quiet events too, so each event is a line of its own.
async function eventsPage(opts = {}) {
  let events = opts.events || [ev(100, "first-scan")];
  const t = await openPage(browser, web.base, {
    clock: CLOCK, init: `(${STUBS})(); localStorage.setItem("kv.showQuiet", "1");`,
    settings: { notify: true, ...(opts.settings || {}) },
    snap: () => snapshot({ events }), ctx: opts.ctx,
  });
  await until(() => t.streams() === 1 || opts.ctx, "the stream");
  await until(async () => (await shownEvents(t.page)) === events.length, "the first events");
  if (opts.hidden !== false) await hide(t.page);
  t.scan = async (more) => {
    events = [...events, ...more];
    t.push();
    await until(async () => (await shownEvents(t.page)) === events.length, "the new events");
    await settle();
  };
  return t;
}

test("a hidden page: one notification per scan with one tag; a click opens Alerts; a watched page toasts", async () => {
  const t = await eventsPage();
  try {
    await t.scan([ev(200, "new", 3000)]);
    // A short title a notification shows whole; the event's text below it.
    assert.deepEqual(await notes(t.page), [{ title: "TCP 3000 new: node.exe", body: "New: node.exe on TCP port 3000",
                                             tag: "kelvorn-events" }]);
    assert.equal(await toastText(t.page), "");

    await t.scan([ev(300, "new", 3001), ev(300, "new", 3002), ev(300, "down", 8080), ev(300, "new", 3003)]);
    assert.deepEqual((await notes(t.page))[1], {
      title: "4 changes", tag: "kelvorn-events",
      body: "TCP 3001 new: node.exe\nTCP 3002 new: node.exe\nTCP 8080 down: node.exe",
    });

    assert.equal(await t.page.$eval("#tab-alerts", (p) => p.classList.contains("hidden")), true);
    await t.page.evaluate(() => window.__notes[1].n.onclick());
    assert.equal(await t.page.$eval("#tab-alerts", (p) => p.classList.contains("hidden")), false);
    assert.equal(await t.page.evaluate(() => window.__notes[1].n.closed), true);

    await hide(t.page, false);
    await t.scan([ev(400, "down", 8081)]);
    assert.equal((await notes(t.page)).length, 2, "a watched page does not notify");
    assert.equal(await toastText(t.page), "node.exe :8081 (PID 5120) stopped answering");

    await hide(t.page);
    await t.page.uncheck("#fNotify");
    await until(() => t.state.settings.notify === false, "the setting saved");
    await t.scan([ev(500, "new", 3004)]);
    assert.equal((await notes(t.page)).length, 2, "notifications off");
  } finally { await t.close(); }
});

test("two pages of one profile: only the page holding the event lock notifies", async () => {
  const ctx = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  try {
    const first = await eventsPage({ ctx });
    const second = await eventsPage({ ctx });
    try {
      await until(() => first.streams() + second.streams() === 1, "one stream");
      const [holder, poller] = first.streams() ? [first, second] : [second, first];
      const events = [ev(100, "first-scan"), ev(200, "new", 3000)];
      holder.state.snap = poller.state.snap = () => snapshot({ events });
      holder.push();
      await poller.page.clock.runFor(10000);
      for (const p of [holder, poller]) await until(async () => (await shownEvents(p.page)) === 2, "both pages show it");
      await settle();
      assert.equal((await notes(holder.page)).length, 1);
      assert.equal((await notes(poller.page)).length, 0);
    } finally { await second.close(); await first.close(); }
  } finally { await ctx.close(); }
});

test("quiet restarts: a gone listener back within the settle time notifies and sounds never", async () => {
  const cases = [
    { name: "back within 10 s", refresh: 5, back: ev(205, "new", 3000), wait: 10000, want: 0 },
    { name: "not back: notified once the 10 s have passed", refresh: 5, back: null, wait: 10000, want: 1 },
    { name: "not back: nothing before 10 s", refresh: 0, back: null, wait: 9900, want: 0 },
    { name: "slower refresh: nothing before two periods", refresh: 30, back: null, wait: 59900, want: 0 },
    { name: "slower refresh: notified after two periods", refresh: 10, back: null, wait: 20000, want: 1 },
    { name: "slower refresh: back within two periods", refresh: 30, back: ev(250, "new", 3000), wait: 60000, want: 0 },
    { name: "back within 10 s, quietly (in the baseline)", refresh: 5, back: ev(205, "new", 3000, { quiet: true }), wait: 10000, want: 0 },
    { name: "back with another program", refresh: 5, back: ev(205, "new", 3000, { process: "deno.exe" }), wait: 10000, want: 2 },
    { name: "the program compared without letter case", refresh: 5, back: ev(205, "new", 3000, { process: "NODE.EXE" }), wait: 10000, want: 0 },
  ];
  for (const c of cases) {
    const t = await eventsPage({ settings: { refreshSec: c.refresh } });
    try {
      await t.scan([ev(200, "gone", 3000)]);
      if (c.back) await t.scan([c.back]);
      await t.page.clock.runFor(c.wait);
      await settle();
      const n = (await notes(t.page)).length;
      assert.equal(n, c.want, `${c.name}: notifications`);
      // The tone comes with the gone alert: held, dropped or sounded with it.
      assert.equal(await tones(t.page), c.want === 0 ? 0 : 1, `${c.name}: tones`);
    } finally { await t.close(); }
  }
});

test("quiet restarts: a return and a going of one program in the same scan tell nothing, in either order", async () => {
  const came = ev(200, "new", 3000, { pid: 6001 });
  const went = ev(200, "gone", 3000, { pid: 5120 });
  for (const [name, scan, want] of [["new first", [came, went], 0], ["gone first", [went, came], 0],
                                    ["another program came", [ev(200, "new", 3000, { process: "deno.exe" }), went], 2]]) {
    const t = await eventsPage({ settings: { refreshSec: 5 } });
    try {
      await t.scan(scan);
      await t.page.clock.runFor(10000);
      await settle();
      assert.equal((await notes(t.page)).length, want, name + ": notifications");
      assert.equal(await tones(t.page), want === 0 ? 0 : 1, name + ": tones");
    } finally { await t.close(); }
  }
});

test("what an event sets off, by rule, baseline, kind and whether the page is watched", async () => {
  // quiet is what the server writes for the rule and the baseline; an
  // Ignore rule leaves no event at all.
  const cases = [
    // rule      baseline        kind     hidden  quiet  read     tone notification unread
    ["none",    "none",         "new",   true,  false, false,   0, 1, 0],
    ["none",    "none",         "gone",  true,  false, false,   1, 1, 1],
    ["none",    "none",         "gone",  false, false, false,   1, 0, 1],
    ["none",    "none",         "down",  true,  false, false,   1, 1, 1],
    ["notify",  "none",         "down",  false, false, false,   1, 0, 1],
    ["quiet",   "none",         "down",  true,  true,  false,   0, 0, 0],
    ["quiet",   "none",         "gone",  false, true,  false,   0, 0, 0],
    ["none",    "has it",       "new",   true,  true,  false,   0, 0, 0],
    ["quiet",   "lacks it",     "new",   true,  false, false,   0, 1, 0],
    ["none",    "none",         "first-scan", true, false, false, 0, 0, 0],
    ["none",    "none",         "down",  true,  false, true,    0, 0, 0],
    ["ignore",  "none",         null,    true,  false, false,   0, 0, 0],
  ];
  for (const [rule, base, kind, hidden, quiet, read, wantTone, wantNote, wantUnread] of cases) {
    const name = `${rule} rule, baseline ${base}, ${kind}, ${hidden ? "hidden" : "watched"}${read ? ", from an earlier run" : ""}`;
    const t = await eventsPage({ hidden, events: [ev(100, "first-scan")] });
    try {
      await t.scan(kind ? [ev(200, kind, 3000, { quiet, read })] : []);
      await t.page.clock.runFor(20000);  // the settle time at the 10 s refresh
      await settle();
      assert.deepEqual([await tones(t.page), (await notes(t.page)).length, await badge(t.page)],
        [wantTone, wantNote, wantUnread], name);
    } finally { await t.close(); }
  }
});

test("turning notifications on asks the browser; a refusal turns the box back off and says how to allow them", async () => {
  // The server here names none of the newer keys: the page sends them anyway.
  const old = { ...SETTINGS };
  for (const [answer, want] of [["denied", false], ["granted", true]]) {
    const t = await openPage(browser, web.base, { init: STUBS, settings: old });
    try {
      await until(() => t.count("/api/ports") > 0, "the first fetch");
      await t.page.evaluate((a) => { window.__permission = "default"; window.__answer = a; }, answer);
      await t.page.click('[data-tab="alerts"]');
      await t.page.click("#fNotify");
      await until(() => t.log.some((l) => l.method === "POST" && l.path === "/api/settings"), "the settings saved");
      const posted = t.log.filter((l) => l.method === "POST" && l.path === "/api/settings").at(-1).body;
      assert.deepEqual(posted, { ...old, notify: want, rules: [], baseline: [] }, answer);
      await until(async () => (await t.page.isChecked("#fNotify")) === want, "the box");
      const text = await toastText(t.page);
      if (want) assert.equal(text, "");
      else assert.match(text, /^Kelvorn may not show notifications\. To allow them, .*Allow for Kelvorn/);
    } finally { await t.close(); }
  }
});

test("saved on, the box reads on only where the browser allows notifications", async () => {
  for (const [permission, want] of [["granted", true], ["default", false], ["denied", false]]) {
    const t = await openPage(browser, web.base, {
      init: `(${STUBS})(); window.__permission = ${JSON.stringify(permission)};`, settings: { notify: true },
    });
    try {
      await until(() => t.count("/api/ports") > 0, "the settings shown");
      assert.equal(await t.page.isChecked("#fNotify"), want, permission);
    } finally { await t.close(); }
  }
});

test("an event shows its port and process, and a click shows its row", async () => {
  const gone = ev(200, "gone", 9999);
  const t = await openPage(browser, web.base, {
    snap: snapshot({ events: [ev(100, "first-scan"), ev(150, "down", 8080), gone] }),
  });
  try {
    await until(async () => (await shownEvents(t.page)) === 3, "the events");
    await t.page.click('[data-tab="alerts"]');
    assert.deepEqual(await t.page.$$eval("#events li .w", (w) => w.map((x) => x.textContent)),
      ["TCP 9999 \u00b7 node.exe", "TCP 8080 \u00b7 node.exe", ""]);
    await t.page.click("#events li:nth-child(2) .x");
    assert.equal(await t.page.$eval("#tab-local", (p) => p.classList.contains("hidden")), false);
    await until(() => t.page.$eval("#tbl tr.jumped td.port", (td) => td.textContent === "8080").catch(() => false), "the row shown");

    await t.page.click('[data-tab="alerts"]');
    await t.page.click("#events li:nth-child(1) .evrow");
    assert.equal(await toastText(t.page), "PID 5120 no longer listens on TCP port 9999.");
  } finally { await t.close(); }
});

test("rules from a row's actions, listed and removed; the baseline marks and filters rows", async () => {
  const t = await openPage(browser, web.base, { settings: { rules: [{ proto: "UDP", port: 53, mode: "ignore" }] } });
  const extras = (code, arg) => t.page.evaluate(code, arg);
  const posted = () => t.log.filter((l) => l.method === "POST" && l.path === "/api/settings").at(-1)?.body;
  const ruleTexts = () => t.page.$$eval("#rules li .r", (r) => r.map((x) => x.textContent));
  try {
    await until(() => t.count("/api/ports") > 0, "the first fetch");
    await until(async () => (await ruleTexts()).length === 1, "the rules list");
    assert.deepEqual(await ruleTexts(), ["Ignore: UDP port 53, any program"]);

    const labels = await extras(async () => {
      const x = await import("./app.js");
      const row = { proto: "TCP", port: 8080, process: "node.exe" };
      return x.rowExtras.actions.flatMap((f) => f(row)).map((a) => a.label);
    });
    assert.deepEqual(labels, ["Notify", "Quiet", "Ignore",
      "Notify (node.exe only)", "Quiet (node.exe only)", "Ignore (node.exe only)"]);
    await extras(async () => {
      const x = await import("./app.js");
      const acts = x.rowExtras.actions.flatMap((f) => f({ proto: "TCP", port: 8080, process: "node.exe" }));
      acts.find((a) => a.label === "Quiet (node.exe only)").run();
      acts.find((a) => a.label === "Ignore").run();
    });
    await until(() => posted()?.rules?.length === 3, "rules saved");
    assert.deepEqual(posted().rules, [{ proto: "UDP", port: 53, mode: "ignore" },
      { proto: "TCP", port: 8080, mode: "quiet", process: "node.exe" }, { proto: "TCP", port: 8080, mode: "ignore" }]);

    // The row menu marks the rule in force: the one naming the program for
    // it, the port's for another program, Notify where no rule applies.
    const marked = (row) => extras(async (r) => {
      const x = await import("./app.js");
      return x.rowExtras.actions.flatMap((f) => f(r)).filter((a) => a.checked).map((a) => a.label);
    }, row);
    assert.deepEqual(await marked({ proto: "TCP", port: 8080, process: "node.exe" }), ["Quiet (node.exe only)"]);
    assert.deepEqual(await marked({ proto: "TCP", port: 8080, process: "python.exe" }), ["Ignore"]);
    assert.deepEqual(await marked({ proto: "TCP", port: 9000, process: "node.exe" }), ["Notify"]);
    await t.page.click("#tbl tbody tr:has(td.port:text-is('8080')) td.title", { button: "right" });
    assert.deepEqual(await t.page.$$eval("#rowMenu [aria-checked='true']", (l) => l.map((b) => b.textContent)),
      ["Quiet (node.exe only)"]);
    await t.page.keyboard.press("Escape");

    // The rule naming the program wins; other programs on the port are ignored.
    const badges = (list) => extras(async (l) => {
      const x = await import("./app.js");
      return l.map((r) => x.rowExtras.badges.map((f) => f(r)).join("").replace(/<[^>]*>/g, "|").replace(/\|+/g, "|"));
    }, list);
    const r8080 = { proto: "TCP", port: 8080, process: "NODE.exe" };
    const other = { proto: "TCP", port: 8080, process: "deno.exe" };
    const udp = { proto: "UDP", port: 53, process: "dns.exe" };
    const free = { proto: "TCP", port: 80, process: "nginx.exe" };
    assert.deepEqual(await badges([r8080, other, udp, free]), ["|quiet|", "|ignored|", "|ignored|", ""]);

    // The rules sit folded above the events.
    await t.page.click('[data-tab="alerts"]');
    assert.equal(await t.page.textContent("#rulesBox summary"), "Rules per port (3)");
    await t.page.click("#rulesBox summary");
    await t.page.click("#rules li:nth-child(3) button");
    await until(() => posted().rules.length === 2, "rule removed");
    assert.deepEqual(await ruleTexts(), ["Ignore: UDP port 53, any program", "Quiet: TCP port 8080, node.exe only"]);

    // The baseline: every listener shown now, by protocol, port and program.
    assert.equal(await t.page.$eval("#forgetBaseline", (b) => b.classList.contains("hidden")), true);
    await t.page.click("#markKnown");
    await until(() => posted().baseline.length === rows().length, "baseline saved");
    assert.deepEqual(posted().baseline[0], { proto: "TCP", port: 80, process: "nginx.exe" });
    assert.equal(await t.page.$eval("#baselineInfo", (e) => e.textContent), `Baseline: ${rows().length} known listeners`);
    const filtered = (list) => extras(async (l) => {
      const x = await import("./app.js");
      const f = x.rowExtras.filters.find((g) => g.id === "notBaseline");
      return [f.label, l.map((r) => f.passes(r))];
    }, list);
    assert.deepEqual(await filtered([free, other]), ["Not in baseline", [false, true]]);
    assert.deepEqual(await badges([free, other]), ["", "|new|"]);

    // In the table: the marks beside the program, and the filter's box.
    const rowText = (port) => t.page.$eval(`#tbl tbody tr:has(td.port:text-is("${port}"))`, (tr) => tr.textContent).catch(() => "");
    await until(async () => (await rowText(8080)).includes("quiet"), "the quiet mark in the table");
    await t.page.click('[data-tab="local"]');
    await t.page.check('#rowFilters input[data-rowfilter="notBaseline"]');
    await until(async () => (await shownPorts(t.page)).length === 0, "every row known");
    await t.page.uncheck('#rowFilters input[data-rowfilter="notBaseline"]');
    await t.page.click('[data-tab="alerts"]');

    await t.page.click("#forgetBaseline");
    await until(() => posted().baseline.length === 0, "baseline forgotten");
    assert.deepEqual((await filtered([free, other]))[1], [true, true], "no baseline: nothing is new");
    assert.equal(await t.page.$eval("#baselineInfo", (e) => e.textContent), "No baseline");
  } finally { await t.close(); }
});
