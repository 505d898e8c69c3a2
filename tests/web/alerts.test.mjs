// Alerts and the remote-computer form against fixture replies: unread
// badge and bold entries, "Mark all read", the tone and toast for a newer
// alert only, and the remote scan's status line and table.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, startStatic, openPage, snapshot, until } from "./harness.mjs";

let browser, web;
before(async () => { browser = await launch(); web = await startStatic(); });
after(async () => { await browser?.close(); await web?.close(); });

const loaded = (page) => until(() => page.$eval("#cTotal", (e) => e.textContent !== "-"), "first render");
const entries = (page) => page.$$eval("#events li", (lis) => lis.map((li) => [li.className, li.querySelector(".x").textContent]));
const badge = (page) => page.$eval("#alertCount", (b) => b.classList.contains("hidden") ? "hidden" : b.textContent);
const setMark = (v) => `localStorage.setItem("kv.readEvents", ${JSON.stringify(v)})`;

// Counts audio contexts and tones instead of making sound.
const AUDIO_STUB = () => {
  window.__tones = [];
  window.__contexts = 0;
  window.AudioContext = class {
    constructor() { window.__contexts++; this.currentTime = 0; this.destination = {}; this.state = "running"; }
    createOscillator() {
      const tone = {};
      window.__tones.push(tone);
      return { frequency: { set value(v) { tone.freq = v; } }, connect() {},
               start() { tone.started = true; }, stop(t) { tone.stop = t; } };
    }
    createGain() { const tone = window.__tones.at(-1); return { gain: { set value(v) { tone.gain = v; } }, connect() {} }; }
    close() {}
  };
};

const EXAMPLE = [
  { time: 100, level: "info", text: "new listener: TCP 80 nginx.exe" },
  { time: 200, level: "alert", text: "TCP 8080 node.exe stopped answering" },
  { time: 300, level: "warn", text: "TCP 8080 node.exe returns server errors" },
];

test("unread badge and bold entries, newest first; empty log", async () => {
  const t = await openPage(browser, web.base, { snap: snapshot({ events: EXAMPLE }), init: setMark("150") });
  try {
    await loaded(t.page);
    assert.deepEqual(await entries(t.page), [
      ["warn unread", EXAMPLE[2].text], ["alert unread", EXAMPLE[1].text], ["info", EXAMPLE[0].text]]);
    assert.equal(await badge(t.page), "2");
    assert.equal(await t.page.$eval("#events li.unread .x", (x) => getComputedStyle(x).fontWeight), "700");
    assert.equal(await t.page.$eval("#events li.info .x", (x) => getComputedStyle(x).fontWeight), "400");
  } finally { await t.close(); }

  const e = await openPage(browser, web.base, { init: setMark("not a number") });
  try {
    await loaded(e.page);
    assert.deepEqual(await entries(e.page), [["", "No events yet."]]);
    assert.equal(await badge(e.page), "hidden");
  } finally { await e.close(); }
});

test("an unread info event is bold but not counted; a bad stored mark reads as 0", async () => {
  const t = await openPage(browser, web.base, { snap: snapshot({ events: [EXAMPLE[0]] }), init: setMark("") });
  try {
    await loaded(t.page);
    assert.deepEqual(await entries(t.page), [["info unread", EXAMPLE[0].text]]);
    assert.equal(await badge(t.page), "hidden");
  } finally { await t.close(); }
});

test("Mark all read: mark at the newest event, or at the present second with no events", async () => {
  const t = await openPage(browser, web.base, { snap: snapshot({ events: EXAMPLE }) });
  try {
    await loaded(t.page);
    assert.equal(await badge(t.page), "2");
    await t.page.click('[data-tab="alerts"]');
    await t.page.click("#clearAlerts");
    assert.equal(await badge(t.page), "hidden");
    assert.equal(await t.page.$$eval("#events li.unread", (l) => l.length), 0);
    assert.equal(await t.page.evaluate(() => localStorage.getItem("kv.readEvents")), "300");
    // A later event in the same second stays read.
    t.state.snap = snapshot({ events: [...EXAMPLE, { time: 300, level: "alert", text: "same second" }] });
    await t.page.click('[data-tab="local"]');
    await t.page.click("#scanBtn");
    await until(async () => (await entries(t.page))[0][1] === "same second", "rescan");
    assert.equal(await badge(t.page), "hidden");
  } finally { await t.close(); }

  const now = new Date("2026-03-01T10:00:00.700Z");
  const e = await openPage(browser, web.base, { snap: snapshot({ events: null }), clock: now });
  try {
    await loaded(e.page);
    await e.page.click('[data-tab="alerts"]');
    await e.page.click("#clearAlerts");
    assert.equal(await e.page.evaluate(() => localStorage.getItem("kv.readEvents")),
      String(Math.floor((now.getTime() + 1000) / 1000)));
  } finally { await e.close(); }
});

test("tone and toast only for an alert newer than the newest seen, and only with the sound on", async () => {
  const ev = (time, level, text) => ({ time, level, text });
  let events = [ev(100, "alert", "old alert")];
  const t = await openPage(browser, web.base, {
    clock: new Date("2026-03-01T10:00:00Z"), init: AUDIO_STUB,
    snap: () => snapshot({ events }),
  });
  const tones = () => t.page.evaluate(() => window.__tones.length);
  const nextPoll = async () => {
    const n = t.count("/api/ports");
    await t.page.clock.runFor(10000);
    await until(() => t.count("/api/ports") === n + 1, "poll");
    // Let the page render what it fetched before looking for what it did not do.
    await new Promise((ok) => setTimeout(ok, 300));
  };
  try {
    await loaded(t.page);
    assert.equal(await tones(), 0, "alerts already in the log never sound");
    assert.equal(await t.page.$eval("#toast", (e) => e.className), "toast hidden");

    events = [...events, ev(150, "warn", "a warning"), ev(200, "alert", "first new"), ev(200, "alert", "second new")];
    await nextPoll();
    await until(async () => (await tones()) === 1, "the tone");
    assert.deepEqual(await t.page.evaluate(() => window.__tones),
      [{ freq: 880, gain: 0.08, started: true, stop: 0.25 }]);
    assert.equal(await t.page.$eval("#toast", (e) => e.className + "|" + e.textContent), "toast err|second new");

    events = [...events, ev(200, "alert", "same second")];
    await nextPoll();
    assert.equal(await tones(), 1, "same second as the newest seen");

    await t.page.click('[data-tab="alerts"]');
    await t.page.uncheck("#fSound");
    await until(() => t.state.settings.alertSound === false, "the setting saved");
    events = [...events, ev(300, "alert", "while muted")];
    await nextPoll();
    await until(async () => (await badge(t.page)) === "6", "the badge");
    assert.equal(await tones(), 1);

    await t.page.check("#fSound");
    await nextPoll();
    assert.equal(await tones(), 1, "switching the sound on does not replay");
    await t.page.clock.runFor(4600);
    await until(() => t.page.$eval("#toast", (e) => e.className === "toast hidden"), "toast hides after 4.5 s");
    assert.equal(await t.page.evaluate(() => window.__contexts), 1, "one audio context for the page");
  } finally { await t.close(); }
});

test("remote form: blank host refused in the page, trimmed host sent, status lines and table", async () => {
  const lan = [];
  const replies = [
    { host: "gpu-tower", scanned: 45, rows: [
      { proto: "TCP", addr: "gpu-tower", port: 80, pid: 0, process: "", path: "", health: "ok", latencyMs: 4,
        service: "HTTP", kind: "web", title: "Router", status: 200, server: "lighttpd", url: "http://gpu-tower:80/",
        note: "", system: false, firstSeen: 0 },
      { proto: "TCP", addr: "gpu-tower", port: 502, pid: 0, process: "", path: "", health: "slow", latencyMs: 700,
        service: "Modbus", kind: "industrial", title: "", status: 0, server: "", url: "", note: "connect-only check",
        system: false, firstSeen: 0 },
      { proto: "TCP", addr: "gpu-tower", port: 3389, pid: 0, process: "", path: "", health: "ok", latencyMs: 2,
        service: "RDP", kind: "remote", title: "", status: 0, server: "", url: "", note: "", system: false, firstSeen: 0 },
    ] },
    { host: "10.1.2.3", scanned: 2, rows: null },
    { status: 400, json: { error: 'can\'t find "gpu tower" on the network' } },
  ];
  const t = await openPage(browser, web.base, {
    settings: { lastLanHost: "old-host" },
    api: (m, path, body) => {
      if (path !== "/api/lan") return undefined;
      lan.push(body);
      return replies[lan.length - 1];
    },
  });
  const status = () => t.page.$eval("#lanStatus", (e) => e.textContent);
  const table = () => t.page.$$eval("#lanTbl tbody tr", (trs) => trs.map((tr) => [...tr.cells].map((c) => c.innerHTML)));
  try {
    await loaded(t.page);
    await t.page.click('[data-tab="lan"]');
    assert.equal(await t.page.inputValue("#lanHost"), "old-host");
    await t.page.fill("#lanHost", "   ");
    await t.page.click("#lanBtn");
    assert.equal(await t.page.$eval("#toast", (e) => e.className + "|" + e.textContent),
      "toast err|Enter a computer name or IP address");
    assert.equal(lan.length, 0);

    await t.page.fill("#lanHost", "  gpu-tower ");
    await t.page.click("#lanBtn");
    await until(async () => (await status()) === "3 of 45 ports answered on gpu-tower.", "status");
    assert.deepEqual(lan[0], { host: "gpu-tower", ports: "" });
    assert.deepEqual(await table(), [
      ['<span class="dot ok">Healthy</span>', "80", 'HTTP <span class="tag web">web</span>', "Router", "4 ms",
       '<a href="http://gpu-tower:80/" rel="noreferrer" data-open="http://gpu-tower:80/">http:<wbr>/<wbr>/<wbr>gpu-tower:<wbr>80</a>'],
      ['<span class="dot slow">Slow</span>', "502", 'Modbus <span class="tag industrial">industrial</span>',
       '<div class="note">connect-only check</div>', "700 ms", ""],
      ['<span class="dot ok">Healthy</span>', "3389", "RDP", "", "2 ms", ""],
    ]);

    await t.page.fill("#lanHost", "10.1.2.3");
    await t.page.fill("#lanPorts", "80, 81 ");
    await t.page.click("#lanBtn");
    await until(async () => (await status()) === "No ports answered on 10.1.2.3 (2 checked).", "none answered");
    assert.deepEqual(lan[1], { host: "10.1.2.3", ports: "80, 81 " });
    assert.deepEqual(await table(), []);

    await t.page.fill("#lanHost", "gpu tower");
    await t.page.click("#lanBtn");
    // The error takes the place of the results and their heading.
    await until(() => t.page.$eval("#lanHead", (h) => h.className === "lanhead err" &&
      h.textContent === 'can\'t find "gpu tower" on the network'), "failure as the heading");
    assert.equal(await status(), "");
    assert.equal(await t.page.$eval("#lanWrap", (w) => w.classList.contains("hidden")), true);
    assert.deepEqual(await table(), []);
    assert.equal(await t.page.$eval("#lanBtn", (b) => b.disabled), false);

    // The settings the page saves next carry the host the server recorded.
    await t.page.click('[data-tab="local"]');
    await t.page.click("#themeBtn");
    await until(() => t.state.settings.theme === "light", "saved");
    assert.equal(t.state.settings.lastLanHost, "10.1.2.3");
  } finally { await t.close(); }
});

test("remote scan in flight: status line and a disabled button", async () => {
  let release;
  const gate = new Promise((ok) => { release = ok; });
  const t = await openPage(browser, web.base, {
    api: async (m, path, body) => {
      if (path !== "/api/lan") return undefined;
      await gate;
      return { host: body.host, scanned: 45, rows: [] };
    },
  });
  try {
    await loaded(t.page);
    await t.page.click('[data-tab="lan"]');
    await t.page.fill("#lanHost", "nas");
    await t.page.click("#lanBtn");
    assert.equal(await t.page.$eval("#lanStatus", (e) => e.textContent), "Scanning nas...");
    assert.equal(await t.page.$eval("#lanBtn", (b) => b.disabled), true);
    release();
    await until(() => t.page.$eval("#lanStatus", (e) => e.textContent === "0 of 45 ports answered on nas."), "done");
    assert.equal(await t.page.$eval("#lanBtn", (b) => b.disabled), false);
  } finally { await t.close(); }
});

test("alerts: repeats make one line, quiet events behind a switch, a level filter, both kept in this profile", async () => {
  const T = 1700000000;
  const flap = [];
  for (let i = 0; i < 24; i++) {
    flap.push({ time: T + i * 20, level: i % 2 ? "info" : "alert", kind: i % 2 ? "new" : "gone", proto: "TCP", port: 4000,
                pid: 500 + i, process: "python3.11", text: (i % 2 ? "New" : "Gone") + ": python3.11 on TCP port 4000" });
  }
  const events = [
    ...flap,
    { time: T + 600, level: "info", kind: "restarted", proto: "TCP", port: 5000, pid: 9, process: "node", quiet: true,
      text: "Restarted: Web app on TCP port 5000 (node, PID 8 \u2192 9)" },
    { time: T + 700, level: "warn", kind: "errors", proto: "TCP", port: 8080, pid: 5120, process: "node.exe",
      text: "TCP 8080 node.exe returns server errors" },
  ];
  const t = await openPage(browser, web.base, { snap: snapshot({ events }), init: setMark(String(T + 1000)) });
  const texts = () => t.page.$$eval("#events li .x", (l) => l.map((x) => x.textContent.replace(/ since \d+:\d\d( [AP]M)?/, "")));
  try {
    await loaded(t.page);
    await t.page.click('[data-tab="alerts"]');
    // The rules come before the list, folded.
    assert.equal(await t.page.$eval("#rulesBox", (r) => !!(r.compareDocumentPosition(document.querySelector("#events")) &
      Node.DOCUMENT_POSITION_FOLLOWING)), true);
    assert.deepEqual(await texts(), ["TCP 8080 node.exe returns server errors", "Gone and back 12 times"]);
    await t.page.check("#fQuiet");
    assert.deepEqual(await texts(), ["TCP 8080 node.exe returns server errors",
      "Restarted: Web app on TCP port 5000 (node, PID 8 \u2192 9)", "Gone and back 12 times"]);
    await t.page.selectOption("#alertLevel", "alert");
    assert.deepEqual(await texts(), ["Gone and back 12 times"]);
    assert.deepEqual(await t.page.evaluate(() => [localStorage.getItem("kv.showQuiet"), localStorage.getItem("kv.alertLevel")]),
      ["1", "alert"]);
    // Kept in this browser profile, never in the server's settings.
    assert.equal(t.log.filter((l) => l.method === "POST" && l.path === "/api/settings").length, 0);
    await t.page.reload();
    await loaded(t.page);
    await t.page.click('[data-tab="alerts"]');
    assert.equal(await t.page.isChecked("#fQuiet"), true);
    assert.equal(await t.page.inputValue("#alertLevel"), "alert");
    await t.page.selectOption("#alertLevel", "warn");
    assert.deepEqual(await texts(), ["TCP 8080 node.exe returns server errors", "Gone and back 12 times"]);
  } finally { await t.close(); }
});
