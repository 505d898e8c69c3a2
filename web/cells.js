// The cells both tables show alike (health, service, link). Every server
// value in the markup passes through esc().
import { esc } from "./dom.js";

// The word each health is shown as; a health outside the set shows as sent.
export const HEALTH_WORDS = { "ok": "Healthy", "slow": "Slow", "warn": "Errors", "down": "Down", "n/a": "UDP" };

export function hasOwn(map, k) { return Object.prototype.hasOwnProperty.call(map, k); }

// Raw text, for the copied row and the details pane.
export function healthWord(health) { return hasOwn(HEALTH_WORDS, health) ? HEALTH_WORDS[health] : health; }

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
// click on it goes through the open action (the ports view's bindActions).
export function linkCell(url) {
  if (!url) return "";
  const text = String(url).replace(/\/$/, "");
  if (!isWebUrl(url)) return esc(text);
  return '<a href="' + esc(url) + '" rel="noreferrer" data-open="' + esc(url) + '">' + esc(text) + "</a>";
}
