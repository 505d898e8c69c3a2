// "Check a port": the box that asks why a program cannot use a port, and
// the card with the answer per address. The card is markup built here, every
// server value through esc(); a listener's holder links to its row.
import { byId, esc, setClass } from "./dom.js";

function reasonMarkup(reason, proto, port) {
  let holder = "";
  if (reason.kind === "listener") {
    const who = reason.process ? reason.process + " (PID " + reason.pid + ")" : "PID " + reason.pid;
    holder = ' <button type="button" class="linkish" data-jump-proto="' + esc(proto) +
      '" data-jump-port="' + esc(port) + '" data-jump-pid="' + esc(reason.pid) +
      '" title="Show this row in the table">' + esc(who) + "</button>";
  }
  return '<li class="' + esc(reason.kind) + '"><span class="tag">' + esc(reason.kind) + "</span> " +
    esc(reason.text) + holder + "</li>";
}

function addressMarkup(a, proto, port) {
  const verdict = !a.available ? ["na", "unavailable"] : a.free ? ["ok", "free"] : ["bad", "not free"];
  const reasons = Array.isArray(a.reasons) ? a.reasons : [];
  return '<li><div class="whyaddr"><span class="addr">' + esc(a.addr) + '</span> <span class="verdict ' +
    verdict[0] + '">' + verdict[1] + "</span></div>" +
    (reasons.length ? '<ul class="reasons">' + reasons.map((r) => reasonMarkup(r, proto, port)).join("") + "</ul>" : "") +
    "</li>";
}

function cardMarkup(res) {
  const proto = String(res.proto || "");
  const addrs = Array.isArray(res.addresses) ? res.addresses : [];
  return '<div class="whyhead"><h3>' + esc(proto) + " port " + esc(res.port) + '</h3> <span class="verdict ' +
    (res.free ? 'ok">free' : 'bad">not free') + "</span></div>" +
    (res.advice ? '<p class="advice">' + esc(res.advice) + "</p>" : "") +
    '<ul class="whyaddrs">' + addrs.map((a) => addressMarkup(a, proto, res.port)).join("") + "</ul>";
}

function show(markup, err) {
  const card = byId("whyCard");
  card.innerHTML = markup;
  setClass(card, "err", !!err);
  setClass(card, "hidden", false);
}

// handler(port, proto) returns the check's promise: the reply, or an error
// whose message the card shows.
export function bindCheck(handler) {
  let asked = 0;  // a later check's card replaces an earlier one's
  byId("whyForm").addEventListener("submit", (ev) => {
    ev.preventDefault();
    const n = ++asked;
    const btn = byId("whyBtn");
    btn.disabled = true;
    handler(byId("whyPort").value.trim(), byId("whyProto").value).then((res) => {
      if (n === asked) show(cardMarkup(res || {}), false);
    }, (e) => {
      if (n === asked) show('<p class="whyerr">' + esc(e.message) + "</p>", true);
    }).then(() => { btn.disabled = false; });
  });
}

// handler(proto, port, pid): a holder was clicked; it answers whether the
// row is in the table.
export function bindJump(handler) {
  byId("whyCard").addEventListener("click", (ev) => {
    const t = ev.target;
    const el = t && t.closest ? t.closest("[data-jump-pid]") : null;
    if (!el) return;
    handler(el.getAttribute("data-jump-proto"), Number(el.getAttribute("data-jump-port")),
            Number(el.getAttribute("data-jump-pid")));
  });
}
