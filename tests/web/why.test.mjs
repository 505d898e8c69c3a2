// "Check a port" and the mark of a port two programs share: the card per
// address with its reasons, the holder's link to its row, errors, and server
// text that carries markup.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, startStatic, openPage, until, snapshot, rows, whyReply } from "./harness.mjs";

let browser, web;
before(async () => { browser = await launch(); web = await startStatic(); });
after(async () => { await browser?.close(); await web?.close(); });

const HOSTILE = '<img src=x onerror="window.pwned=1"><b>bold</b>';

const cardText = (page) => page.$eval("#whyCard", (c) => c.innerText);
const injected = (page, sel) => page.$$eval(sel + " img, " + sel + " b, " + sel + " script", (l) => l.length);

test("check a port: Enter asks with the key and the card gives each address its verdict and reasons", async () => {
  const t = await openPage(browser, web.base, { settings: { hideSystem: true } });
  try {
    await until(() => t.page.$eval("#tbl tbody", (b) => b.rows.length > 0), "rows");
    assert.equal(await t.page.$eval("#whyCard", (c) => c.classList.contains("hidden")), true);
    await t.page.fill("#whyPort", "8080");
    await t.page.press("#whyPort", "Enter");
    await until(() => t.page.$eval("#whyCard", (c) => !c.classList.contains("hidden")), "the card");
    const asked = t.log.filter((l) => l.path === "/api/why");
    assert.deepEqual(asked.map((l) => [l.method, l.query]), [["GET", "?port=8080&proto=tcp"]]);
    assert.deepEqual(await t.page.$$eval("#whyCard .whyaddr", (l) => l.map((a) => a.textContent)),
      ["127.0.0.1 not free", "0.0.0.0 free", "::1 unavailable", ":: unavailable"]);
    const text = await cardText(t.page);
    assert.match(text, /TCP port 8080\s+not free/);
    // The page's own advice: what the page can do, never a command.
    assert.match(text, /Free it by ending node\.exe \(PID 5120\), or use another port\./);
    assert.doesNotMatch(text, /kelvorn -who/);
    assert.match(text, /listener\s+node\.exe \(PID 5120\) listens on 127\.0\.0\.1:8080\./);
    assert.match(text, /ephemeral\s+Port 8080 lies in the dynamic range/);

    // UDP, chosen with the keyboard as well.
    await t.page.selectOption("#whyProto", "udp");
    await t.page.click("#whyBtn");
    await until(() => t.log.filter((l) => l.path === "/api/why").length === 2, "second check");
    assert.equal(t.log.filter((l) => l.path === "/api/why")[1].query, "?port=8080&proto=udp");
    await until(async () => /UDP port 8080/.test(await cardText(t.page)), "UDP card");
  } finally { await t.close(); }
});

test("check a port: every holder once, with Show row and End; another account's holder is no link", async () => {
  const reply = whyReply(8080);
  reply.addresses[1].reasons = [
    { kind: "listener", text: "System (PID 4) listens on 0.0.0.0:8080.", pid: 4, process: "System" },
    { kind: "listener", text: "(another account) (PID 0) listens on 0.0.0.0:8080.", pid: 0, process: "" }];
  reply.addresses[2] = { addr: "::1", free: false, available: true, reasons: [
    { kind: "listener", text: "node.exe (PID 5120) listens on ::1:8080.", pid: 5120, process: "node.exe" },
    { kind: "listener", text: "gone", pid: 999, process: "gone.exe" }] };
  const t = await openPage(browser, web.base, {
    settings: { hideSystem: true },
    snap: snapshot({ rows: [...rows(), { ...rows()[3], port: 8080 }] }),
    api: (m, path) => path === "/api/why" ? reply : undefined,
  });
  try {
    await until(() => t.page.$eval("#tbl tbody", (b) => b.rows.length > 0), "rows");
    await t.page.fill("#whyPort", "8080");
    await t.page.press("#whyPort", "Enter");
    await until(() => t.page.$$eval("#whyCard .holders li", (l) => l.length === 4), "holders");
    assert.deepEqual(await t.page.$$eval("#whyCard .holders li", (l) => l.map((li) => li.textContent)),
      ["node.exe (PID 5120) Show row End", "System (PID 4) Show row", "(another account)", "gone.exe (PID 999) Show row"]);
    assert.equal(await t.page.$$eval("#whyCard .holders .other-account ~ button, #whyCard [data-pid='0']", (l) => l.length), 0);
    assert.match(await t.page.textContent("#whyCard .advice"),
      /^Free it by ending node\.exe \(PID 5120\) and System \(PID 4\) and gone\.exe \(PID 999\), or use another port\. A program of another account holds it as well\.$/);

    const jumped = () => t.page.$$eval("#tbl tr.jumped", (l) => l.map((tr) => [
      tr.querySelector("td.port").textContent, tr.querySelector("td.proc").textContent, tr.hidden,
      document.activeElement === tr]));
    const inView = () => t.page.$eval("#tbl tr.jumped", (tr) => {
      const r = tr.getBoundingClientRect();
      return r.top >= 0 && r.bottom <= window.innerHeight;
    });
    await t.page.setViewportSize({ width: 1100, height: 1000 });
    await t.page.click("#whyCard [data-jump][data-pid='5120']");
    assert.deepEqual(await jumped(), [["8080", "node.exe PID 5120C:\\dev\\node.exenode.exe server.js --port 8080", false, true]]);
    await until(inView, "the row in view");

    // The System row is hidden by "Hide Windows system ports"; Show row shows it.
    await t.page.focus("#whyCard [data-jump][data-pid='4']");
    await t.page.keyboard.press("Enter");
    assert.deepEqual((await jumped()).map((j) => [j[0], j[2], j[3]]), [["8080", false, true]]);
    await until(inView, "the System row in view");
    // Changing a filter again hides it.
    await t.page.uncheck("#fWeb");
    await t.page.check("#fWeb");
    await until(() => t.page.$$eval("#tbl tbody tr:not([hidden]) td.proc", (l) =>
      !l.some((td) => td.textContent.startsWith("System"))), "the filter back");

    await t.page.click("#whyCard [data-jump][data-pid='999']");
    await until(async () => (await t.page.textContent("#toast")) === "PID 999 no longer listens on TCP port 8080.", "toast");

    // End opens the row's own End dialog; nothing is ended without a yes.
    await t.page.click("#whyCard [data-endrow][data-pid='5120']");
    assert.equal(await t.page.textContent("#cfTitle"), "End node.exe?");
    await t.page.keyboard.press("Escape");
    assert.equal(t.log.filter((l) => l.path === "/api/action").length, 0);
  } finally { await t.close(); }
});

test("check a port: reasons, process names and errors carrying markup stay text", async () => {
  let answer = null;
  const t = await openPage(browser, web.base, {
    api: (m, path) => path === "/api/why" ? answer : undefined,
  });
  try {
    answer = {
      addresses: [{ addr: HOSTILE, free: false, available: true, reasons: [
        { kind: "listener", text: HOSTILE, pid: 5120, process: HOSTILE },
        { kind: HOSTILE, text: "x", pid: 0, process: "" },
      ] }],
      advice: HOSTILE, free: false, port: HOSTILE, proto: HOSTILE,
    };
    await t.page.fill("#whyPort", "1");
    await t.page.press("#whyPort", "Enter");
    await until(() => t.page.$eval("#whyCard", (c) => !c.classList.contains("hidden")), "the card");
    assert.equal(await injected(t.page, "#whyCard"), 0);
    const text = await cardText(t.page);
    assert.ok(text.includes(HOSTILE + " port " + HOSTILE), text);
    assert.equal(await t.page.$eval("#whyCard .holders li span", (b) => b.textContent), HOSTILE + " (PID 5120)");
    assert.equal(await t.page.$eval("#whyCard .reasons li:last-child .tag", (s) => s.textContent), HOSTILE);

    answer = { status: 400, json: { error: HOSTILE } };
    await t.page.press("#whyPort", "Enter");
    await until(() => t.page.$eval("#whyCard", (c) => c.classList.contains("err")), "the error");
    assert.equal(await t.page.textContent("#whyCard .whyerr"), HOSTILE);
    assert.equal(await injected(t.page, "#whyCard"), 0);
    assert.equal(await t.page.evaluate(() => window.pwned), undefined);
  } finally { await t.close(); }
});

test("check a port: an empty box says what to type, an error goes as the text changes, tcp/ and udp/ work", async () => {
  const t = await openPage(browser, web.base);
  const whys = () => t.log.filter((l) => l.path === "/api/why").map((l) => l.query);
  const errorText = () => t.page.$eval("#whyCard", (c) => c.classList.contains("hidden") ? null
    : c.classList.contains("err") ? "error: " + c.querySelector(".whyerr").textContent : "card");
  try {
    const cases = [
      // typed, what is asked (null: nothing), what the card shows
      ["", null, /^error: Type a port number from 1 to 65535, such as 3000, or a protocol and port as the command line takes them, such as tcp\/80 or udp\/5353\.$/],
      ["   ", null, /^error: Type a port number/],
      ["70000", "?port=70000&proto=tcp", /^error: bad port or protocol$/],
      ["3000", "?port=3000&proto=tcp", /^card$/],
      ["udp/5353", "?port=5353&proto=udp", /^card$/],
      ["TCP/80", "?port=80&proto=tcp", /^card$/],
      ["Udp / 53", "?port=53&proto=udp", /^card$/],
      ["tcp/", null, /^error: Type a port number/],
    ];
    for (const [typed, query, want] of cases) {
      const before = whys().length;
      await t.page.fill("#whyPort", typed);
      await t.page.press("#whyPort", "Enter");
      await until(async () => want.test(String(await errorText())) && (query === null || whys().length === before + 1), typed);
      assert.deepEqual(whys().slice(before), query === null ? [] : [query], typed);
      if (query) assert.equal(await t.page.inputValue("#whyProto"), /proto=udp/.test(query) ? "udp" : "tcp", typed);
    }
    // The old error leaves once the text changes; an answer stays.
    await t.page.fill("#whyPort", "");
    await t.page.press("#whyPort", "Enter");
    await until(async () => /^error/.test(String(await errorText())), "the empty box's error");
    await t.page.type("#whyPort", "3");
    assert.equal(await errorText(), null);
    await t.page.press("#whyPort", "Enter");
    await until(async () => (await errorText()) === "card", "an answer");
    await t.page.type("#whyPort", "0");
    assert.equal(await errorText(), "card");
  } finally { await t.close(); }
});

test("check a port from the keyboard: Escape and the close button close the card, the focus goes back to the box", async () => {
  const t = await openPage(browser, web.base);
  const open = () => t.page.$eval("#whyCard", (c) => !c.classList.contains("hidden"));
  try {
    await until(() => t.page.$eval("#tbl tbody", (b) => b.rows.length > 0), "rows");
    for (const how of ["Escape in the box", "Escape in the card", "the close button", "Escape elsewhere"]) {
      await t.page.focus("#whyPort");
      await t.page.fill("#whyPort", "8080");
      await t.page.keyboard.press("Enter");
      await until(open, "the card: " + how);
      if (how === "Escape in the box") {
        await t.page.keyboard.press("Escape");
      } else if (how === "Escape in the card") {
        // Tab from the box's button reaches the card's controls.
        await t.page.focus("#whyBtn");
        await t.page.keyboard.press("Tab");
        assert.equal(await t.page.evaluate(() => document.getElementById("whyCard").contains(document.activeElement)), true);
        await t.page.keyboard.press("Escape");
      } else if (how === "the close button") {
        await t.page.focus("#whyCard .whyclose");
        await t.page.keyboard.press("Enter");
      } else {
        await t.page.focus("#q");
        await t.page.keyboard.press("Escape");
      }
      assert.equal(await open(), false, how);
      if (how !== "Escape elsewhere") assert.equal(await t.page.evaluate(() => document.activeElement.id), "whyPort", how);
    }
  } finally { await t.close(); }
});

test("shared ports: marked rows name the other owners and which address reaches whom", async () => {
  const base = rows();
  const py = { ...base[5], port: 3000, pid: 9, process: "python.exe", addr: "0.0.0.0", exposure: "all",
               sharedWith: [{ pid: 7, process: HOSTILE, addr: "127.0.0.1" }] };
  const node = { ...base[5], port: 3000, pid: 7, process: HOSTILE, addr: "127.0.0.1",
                 sharedWith: [{ pid: 9, process: "python.exe", addr: "0.0.0.0" }] };
  const t = await openPage(browser, web.base, {
    snap: snapshot({ rows: [...base.filter((r) => r.port !== 3000), py, node] }),
  });
  try {
    await until(() => t.page.$eval("#tbl tbody", (b) => b.rows.length > 0), "rows");
    const marks = await t.page.$$eval("#tbl tbody tr", (l) => l.map((tr) => {
      const mark = tr.querySelector(".shared");
      const note = tr.querySelector(".sharednote");
      return [tr.querySelector("td.port").textContent, mark && mark.textContent, mark && mark.title,
              note && note.textContent];
    }).filter((m) => m[1] || m[3]));
    assert.deepEqual(marks.sort((a, b) => a[2].localeCompare(b[2])), [
      ["3000", "shared", "Port 3000 is shared. 0.0.0.0 reaches python.exe (PID 9); 127.0.0.1 reaches " + HOSTILE +
        ' (PID 7). A browser\'s "localhost" may reach either.', "Also on this port: " + HOSTILE + " (PID 7) on 127.0.0.1"],
      ["3000", "shared", "Port 3000 is shared. 127.0.0.1 reaches " + HOSTILE + " (PID 7); 0.0.0.0 reaches python.exe (PID 9)." +
        ' A browser\'s "localhost" may reach either.', "Also on this port: python.exe (PID 9) on 0.0.0.0"],
    ]);
    assert.equal(await injected(t.page, "#tbl"), 0);
  } finally { await t.close(); }
});
