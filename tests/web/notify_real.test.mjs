// Desktop notifications against the real program: a page that nobody
// looks at is told of a listener that appears, once. Runs only
// when KELVORN_BIN names the program, inside a private network namespace.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, until } from "./harness.mjs";
import { skip, startProgram, startListener } from "./program.mjs";
import { STUBS } from "./notify_stubs.mjs";

let browser, prog;
before(async () => {
  if (skip) return;
  prog = await startProgram("notify");
  browser = await launch();
});
after(async () => {
  await browser?.close();
  prog?.stop();
});

test("a hidden page: a new listener gives one notification", { skip }, async () => {
  const ctx = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const listeners = [];
  try {
    const page = await ctx.newPage();
    await page.addInitScript(STUBS);
    await page.goto(prog.pageURL);
    await until(() => page.$eval("#cTotal", (e) => e.textContent !== "-"), "the first rows", 20000);
    await page.evaluate(() => { document.getElementById("ov-splash")?.remove(); });
    await page.click('[data-tab="alerts"]');
    await page.click("#fNotify");
    await until(() => page.isChecked("#fNotify"), "the switch on");
    await page.click('[data-tab="local"]');
    await page.evaluate(() => { window.__hidden = true; });

    const l = await startListener();
    listeners.push(l);
    // One event's text ("… on TCP port N …"), or, among several of one
    // scan, its title ("TCP N new: node").
    const about = (n) => {
      const said = n.title + "\n" + n.body;
      return said.includes(` port ${l.port}`) || new RegExp(`(^|\\n)(TCP|UDP) ${l.port} `).test(said);
    };
    const notes = () => page.evaluate(() => window.__notes.map(({ title, body, tag }) => ({ title, body, tag })));
    await until(async () => (await notes()).some(about), `a notification for port ${l.port}`, 30000);
    const shown = await notes();
    assert.equal(shown.filter(about).length, 1, JSON.stringify(shown));
    assert.ok(shown.every((n) => n.tag === "kelvorn-events"), JSON.stringify(shown));
  } finally {
    for (const l of listeners) l.proc.kill();
    await ctx.close();
  }
});
