// "Check a port": the box that asks why a program cannot use a port, and
// the card with the answer per address. The card is markup built here, every
// server value through esc(). The page offers what it can do about a holder
// (show its row, end it); the command line's advice stays on the command
// line. The card closes with its button or Escape.
import { byId, esc, escPath, setClass } from "./dom.js";
import { ANOTHER_ACCOUNT } from "./cells.js";

export const EMPTY_FIELD = "Type a port number from 1 to 65535, such as 3000, or a protocol and port " +
  "as the command line takes them, such as tcp/80 or udp/5353.";

// The box takes "3000", and "tcp/80" or "udp/5353" in any letter case, as
// -why does; { port, proto } with proto null when the text names none.
export function readField(text) {
  const t = String(text).trim();
  const m = /^(tcp|udp)\s*\/\s*(.*)$/i.exec(t);
  return m ? { port: m[2].trim(), proto: m[1].toLowerCase() } : { port: t, proto: null };
}

// Every program holding the port, once each, from the listener reasons of
// all addresses: { pid, name } with name "(another account)" for a socket
// whose owner this account cannot see (process ID 0).
export function holdersOf(res) {
  const seen = new Map();
  for (const a of Array.isArray(res.addresses) ? res.addresses : []) {
    for (const r of Array.isArray(a.reasons) ? a.reasons : []) {
      if (r.kind !== "listener") continue;
      const pid = Number(r.pid) || 0;
      const name = pid === 0 && !r.process ? ANOTHER_ACCOUNT : String(r.process || "PID " + pid);
      const k = pid + " " + name;
      if (!seen.has(k)) seen.set(k, { pid, name });
    }
  }
  return Array.from(seen.values());
}

function holderWords(h) { return h.pid > 0 ? h.name + " (PID " + h.pid + ")" : h.name; }

// What the page says to do: with holders, end them from here; otherwise the
// server's advice, which then names no command.
export function pageAdvice(res, holders) {
  if (!holders.length) return String(res.advice || "");
  const mine = holders.filter((h) => h.pid > 0).map(holderWords);
  const other = holders.some((h) => h.pid === 0);
  if (!mine.length) return "A program of another account holds it: use another port, or ask that account to end it.";
  return "Free it by ending " + mine.join(" and ") + ", or use another port." +
    (other ? " A program of another account holds it as well." : "");
}

// canEnd(proto, port, pid): whether the table offers End for that row.
function holderMarkup(h, proto, port, canEnd) {
  if (h.pid === 0) {
    return '<li><span class="other-account" title="Owned by another account; Kelvorn run as root can name it">' +
      esc(h.name) + "</span></li>";
  }
  const data = ' data-proto="' + esc(proto) + '" data-port="' + esc(port) + '" data-pid="' + esc(h.pid) + '"';
  return "<li><span>" + esc(holderWords(h)) + '</span> <button type="button" class="mini" data-jump="1"' + data +
    ' title="Show this row in the table">Show row</button>' +
    (canEnd(proto, port, h.pid) ? ' <button type="button" class="mini" data-endrow="1"' + data +
      ' title="End this process">End</button>' : "") + "</li>";
}

function reasonMarkup(reason) {
  return '<li class="' + esc(reason.kind) + '"><span class="tag">' + esc(reason.kind) + "</span> " +
    esc(reason.text) + "</li>";
}

function addressMarkup(a) {
  const verdict = !a.available ? ["na", "unavailable"] : a.free ? ["ok", "free"] : ["bad", "not free"];
  const reasons = Array.isArray(a.reasons) ? a.reasons : [];
  return '<li><div class="whyaddr"><span class="addr">' + escPath(a.addr) + '</span> <span class="verdict ' +
    verdict[0] + '">' + verdict[1] + "</span></div>" +
    (reasons.length ? '<ul class="reasons">' + reasons.map(reasonMarkup).join("") + "</ul>" : "") +
    "</li>";
}

const CLOSE = '<button type="button" class="mini whyclose" data-whyclose="1" title="Close (Escape)">Close</button>';

function cardMarkup(res, canEnd) {
  const proto = String(res.proto || "");
  const addrs = Array.isArray(res.addresses) ? res.addresses : [];
  const holders = holdersOf(res);
  const advice = pageAdvice(res, holders);
  return '<div class="whyhead"><h3>' + esc(proto) + " port " + esc(res.port) + '</h3> <span class="verdict ' +
    (res.free ? 'ok">free' : 'bad">not free') + "</span>" + CLOSE + "</div>" +
    (advice ? '<p class="advice">' + esc(advice) + "</p>" : "") +
    (holders.length ? '<ul class="holders">' + holders.map((h) => holderMarkup(h, proto, res.port, canEnd)).join("") +
      "</ul>" : "") +
    '<ul class="whyaddrs">' + addrs.map(addressMarkup).join("") + "</ul>";
}

// ask(port, proto) returns the check's promise: the reply, or an error whose
// message the card shows. reveal(proto, port, pid) shows a holder's row;
// canEnd(proto, port, pid) and end(proto, port, pid) offer and open the
// End dialog of a holder's row.
export function createCheck({ ask, reveal, canEnd, end }) {
  const card = byId("whyCard");
  const field = byId("whyPort");
  let asked = 0;  // a later check's card replaces an earlier one's

  function show(markup, err) {
    card.innerHTML = markup;
    setClass(card, "err", !!err);
    setClass(card, "hidden", false);
  }

  const isOpen = () => !card.classList.contains("hidden");

  // True when the card was open. The focus, when it was in the card, goes
  // back to the box.
  function close() {
    if (!isOpen()) return false;
    const inside = card.contains(document.activeElement);
    asked++;
    setClass(card, "hidden", true);
    card.textContent = "";
    if (inside) field.focus();
    return true;
  }

  byId("whyForm").addEventListener("submit", (ev) => {
    ev.preventDefault();
    const n = ++asked;
    const want = readField(field.value);
    if (want.proto) byId("whyProto").value = want.proto;
    if (!want.port) {
      show('<p class="whyerr">' + esc(EMPTY_FIELD) + "</p>" + CLOSE, true);
      return;
    }
    const btn = byId("whyBtn");
    btn.disabled = true;
    ask(want.port, byId("whyProto").value).then((res) => {
      if (n === asked) show(cardMarkup(res || {}, canEnd), false);
    }, (e) => {
      if (n === asked) show('<p class="whyerr">' + esc(e.message) + "</p>" + CLOSE, true);
    }).then(() => { btn.disabled = false; });
  });

  // An error about what was typed goes once the text changes.
  field.addEventListener("input", () => {
    if (isOpen() && card.classList.contains("err")) close();
  });

  for (const el of [card, byId("whyForm")]) {
    el.addEventListener("keydown", (ev) => {
      if (ev.key === "Escape" && close()) {
        ev.preventDefault();
        ev.stopPropagation();
      }
    });
  }

  card.addEventListener("click", (ev) => {
    const t = ev.target;
    const el = t && t.closest ? t.closest("[data-jump],[data-endrow],[data-whyclose]") : null;
    if (!el) return;
    if (el.hasAttribute("data-whyclose")) {
      close();
      field.focus();
      return;
    }
    const proto = el.getAttribute("data-proto");
    const port = Number(el.getAttribute("data-port"));
    const pid = Number(el.getAttribute("data-pid"));
    if (el.hasAttribute("data-jump")) reveal(proto, port, pid);
    else end(proto, port, pid);
  });

  return { close };
}
