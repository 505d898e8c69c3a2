// Rules and the baseline against the real program: the page stores them in
// the settings, the program writes the events they cover as quiet, and the
// page neither notifies of those nor counts them. Runs only when
// KELVORN_BIN names the program, inside a private network namespace.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:net";
import { launch, until } from "./harness.mjs";
import { skip, startProgram, startListener } from "./program.mjs";
import { STUBS } from "./notify_stubs.mjs";

let browser, prog;
before(async () => {
  if (skip) return;
  prog = await startProgram("rules");
  browser = await launch();
});
after(async () => {
  await browser?.close();
  prog?.stop();
});

// One event's notification carries its text ("… on TCP port N …"); several
// of one scan carry their titles ("TCP N new: node").
const about = (port) => (n) => {
  const said = n.title + "\n" + n.body;
  return said.includes(` port ${port}`) || new RegExp(`(^|\\n)(TCP|UDP) ${port} `).test(said);
};

test("a Quiet rule and the baseline: the program logs quietly, the page stays silent", { skip }, async (t) => {
  // A program built before it kept rules has nothing to test here.
  if (!("rules" in await prog.get("/api/settings"))) { t.skip("the program keeps no rules"); return; }
  const ctx = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const kids = [];
  let own = null;
  try {
    const page = await ctx.newPage();
    await page.addInitScript(STUBS);
    await page.goto(prog.pageURL);
    await until(() => page.$eval("#cTotal", (e) => e.textContent !== "-"), "the first rows", 20000);
    await page.evaluate(() => { document.getElementById("ov-splash")?.remove(); });
    await page.click('[data-tab="alerts"]');
    await page.click("#fNotify");
    await until(async () => (await prog.get("/api/settings")).notify === true, "the switch saved");
    await page.evaluate(() => { window.__hidden = true; });
    const notes = () => page.evaluate(() => window.__notes.map(({ title, body }) => ({ title, body })));
    const eventsOf = async (port) => ((await prog.get("/api/ports")).events || []).filter((e) => e.port === port);

    // Outside any baseline and rule: notified.
    const a = await startListener();
    kids.push(a.proc);
    await until(async () => (await notes()).some(about(a.port)), `a notification for ${a.port}`, 30000);

    // A Quiet rule from the row's actions: its going is logged quietly.
    await page.evaluate(async (port) => {
      const x = await import("./app.js");
      x.rowExtras.actions.flatMap((f) => f({ proto: "TCP", port, process: "node" })).find((c) => c.label === "Quiet").run();
    }, a.port);
    await until(async () => ((await prog.get("/api/settings")).rules || []).some((r) => r.port === a.port), "the rule saved");
    a.proc.kill();
    await until(async () => (await eventsOf(a.port)).some((e) => e.kind === "gone"), "the gone event", 30000);
    assert.deepEqual((await eventsOf(a.port)).map((e) => [e.kind, e.quiet]), [["new", false], ["gone", true]]);

    // The baseline: a listener marked as known comes back quietly.
    const b = await startListener();
    kids.push(b.proc);
    await until(async () => (await eventsOf(b.port)).length === 1, "b's new event", 30000);
    await page.click("#markKnown");
    await until(async () => ((await prog.get("/api/settings")).baseline || []).some((e) => e.port === b.port), "the baseline saved");
    b.proc.kill();
    await until(async () => (await eventsOf(b.port)).some((e) => e.kind === "gone"), "b's gone event", 30000);
    own = createServer();
    await new Promise((ok) => own.listen(b.port, "127.0.0.1", ok));
    await until(async () => (await eventsOf(b.port)).length === 3, "b back", 30000);
    const back = (await eventsOf(b.port)).at(-1);
    assert.deepEqual([back.kind, back.quiet], ["new", true]);

    await new Promise((ok) => setTimeout(ok, 21000));  // past the settle time of the 10 s refresh
    const shown = await notes();
    assert.equal(shown.filter(about(a.port)).length, 1, JSON.stringify(shown));
    // b's going was not quiet, but b came back within the settle time.
    assert.equal(shown.filter(about(b.port)).length, 1, JSON.stringify(shown));
    assert.equal(await page.$eval("#alertCount", (e) => e.classList.contains("hidden") ? 0 : Number(e.textContent)), 1);
  } finally {
    for (const k of kids) k.kill();
    own?.close();
    await ctx.close();
  }
});
