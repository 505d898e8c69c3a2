// The cells both tables show alike (health, service, link), and what a click
// on the links and buttons of any cell does. Every server value in the
// markup passes through esc().
import { esc, escPath, copyText } from "./dom.js";

// The word each health is shown as; a health outside the set shows as sent.
export const HEALTH_WORDS = { "ok": "Healthy", "slow": "Slow", "warn": "Errors", "down": "Down", "n/a": "UDP" };

export function hasOwn(map, k) { return Object.prototype.hasOwnProperty.call(map, k); }

// Raw text, for the copied row and the details pane.
export function healthWord(health) { return hasOwn(HEALTH_WORDS, health) ? HEALTH_WORDS[health] : health; }

// Who holds a row's socket, in words: its program; a socket of another
// account's process, which Linux names only to root; or one whose opener
// has ended (its process ID names no process that could have opened it, so
// it may belong to another program by now).
export const ANOTHER_ACCOUNT = "(another account)";
export const ENDED_OWNER = "opened by a process that has ended";
export function ownerName(r) {
  if (r.process) return String(r.process);
  return Number(r.pid) === 0 ? ANOTHER_ACCOUNT : ENDED_OWNER;
}

export function isWebUrl(u) { return /^https?:\/\//i.test(String(u || "")); }

export function healthCell(health) {
  return '<span class="dot ' + esc(health) + '">' + esc(healthWord(health)) + "</span>";
}

export function serviceCell(r) {
  const pill = (r.kind === "industrial" || r.kind === "web")
    ? ' <span class="tag ' + r.kind + '">' + r.kind + "</span>" : "";
  return esc(r.service) + pill;
}

// A real address, so that "Copy link address" copies it; every kind of
// click on it goes through the open action (see bindCellClicks).
export function linkCell(url) {
  if (!url) return "";
  const text = String(url).replace(/\/$/, "");
  if (!isWebUrl(url)) return escPath(text);
  return '<a href="' + esc(url) + '" rel="noreferrer" data-open="' + esc(url) + '">' + escPath(text) + "</a>";
}

// act(body): a link or button of a cell asks the server to act, with
// { do: "open", url } or { do: "folder", path }; either table's links come
// here. Copying happens in the page. askEnd(button): an End button was
// pressed.
export function bindCellClicks({ act, askEnd }) {
  document.addEventListener("click", (ev) => {
    const t = ev.target;
    const el = t && t.closest ? t.closest("[data-open],[data-copy],[data-folder],[data-kill]") : null;
    if (!el) return;
    ev.preventDefault();
    let v;
    if ((v = el.getAttribute("data-open")) !== null) {
      act({ "do": "open", "url": v });
    } else if ((v = el.getAttribute("data-copy")) !== null) {
      copyText(v, v);
    } else if ((v = el.getAttribute("data-folder")) !== null) {
      act({ "do": "folder", "path": v });
    } else if (el.getAttribute("data-kill") !== null) {
      askEnd(el);
    }
  });
  // Middle-clicks on a link open it through the open action as well, never
  // in the window's own browser profile.
  document.addEventListener("auxclick", (ev) => {
    const t = ev.target;
    const el = t && t.closest ? t.closest("a[data-open]") : null;
    if (!el) return;
    ev.preventDefault();
    if (ev.button === 1) act({ "do": "open", "url": el.getAttribute("data-open") });
  });
}
