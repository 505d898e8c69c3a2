// This computer's ports: the table, its sorting and filters, and the
// selected row's details, menu and keys.
import { byId, esc, KeyedList, setClass, toast } from "./dom.js";
import { isWebUrl } from "./cells.js";
import { fieldsOf, headingOf, rowText, maskKey } from "./row_cells.js";
import { createRowSet } from "./table_rows.js";
import { rowActions, rowBadges, rowFilters } from "./row_extras.js";
import { fitAddresses, closeColumnMenu } from "./columns.js";
import { showCounters } from "./counters.js";
import { openMenu, closeMenu } from "./row_menu.js";
import { openDetails, updateDetails, closeDetails, detailsKey, bindDetailsClosed } from "./details.js";
import * as keys from "./table_keys.js";

function rowsOf(s) { return (s && s.rows) || []; }

// ---- the table ----------------------------------------------------------

const CELL_CLASSES = ["", "port", "", "proc", "", "title", "lat", "link", "act noprint"];
const table = new KeyedList(document.querySelector("#tbl tbody"), "tr", "td", CELL_CLASSES);
// The rows, with the badges the other parts of the page add.
const rows = createRowSet(rowBadges);
let markTimer = null;

// Lays the rows out in order with their marks, and wakes up when the next
// mark runs out.
function syncTable() {
  const now = Date.now();
  const soonest = rows.nextMarkEnd(now);
  table.sync(rows.keys().map((k) => ({ key: k, cls: rows.classOf(k, now), cells: rows.get(k).cells })));
  clearTimeout(markTimer);
  if (soonest < Infinity) markTimer = setTimeout(marksRunOut, soonest - now + 20);
}

function marksRunOut() {
  if (!shown) return;
  rows.dropGhosts(Date.now());
  syncTable();
  applyFilter(shown.settings);
  keys.sync();
}

// The row a "Check a port" card jumped to stays shown whatever the filters
// say, until the user changes them.
let pinned = null;
let settingsShown = null;

function passes(info, q, settings, k) {
  if (k === pinned) return true;
  const r = info.r;
  if (settings.hideSystem && r.system) return false;
  if (!settings.showUdp && r.proto === "UDP") return false;
  if (settings.webOnly && !r.url) return false;
  if (byId("fNet").checked && r.exposure !== "all" && r.exposure !== "network") return false;
  for (const f of filtersOn) if (!f.passes(r)) return false;
  return !q || info.hay.indexOf(q) >= 0;
}

// The filters other parts of the page add, beside the table's own; each
// shown as a check box, switched on for this page only.
let filtersOn = [];
function showRowFilters() {
  const box = byId("rowFilters");
  const ids = rowFilters.map((f) => f.id).join("\n");
  if (box.getAttribute("data-ids") !== ids) {
    box.setAttribute("data-ids", ids);
    const was = new Set(filtersOn.map((f) => f.id));
    box.innerHTML = rowFilters.map((f) => '<label class="chk"><input type="checkbox" data-rowfilter="' + esc(f.id) + '"' +
      (was.has(f.id) ? " checked" : "") + "> " + esc(f.label) + "</label>").join("");
  }
  filtersOn = rowFilters.filter((f) => {
    const el = box.querySelector('input[data-rowfilter="' + CSS.escape(f.id) + '"]');
    return el && el.checked;
  });
}

// Filtering hides and shows rows; it never builds them again.
function applyFilter(settings) {
  const q = byId("q").value.trim().toLowerCase();
  let shownCount = 0;
  for (const k of rows.keys()) {
    const on = passes(rows.get(k), q, settings, k);
    if (on) shownCount++;
    const el = table.element(k);
    if (el.hidden === on) el.hidden = !on;
  }
  setClass(byId("empty"), "hidden", shownCount > 0);
}

// ---- render ---------------------------------------------------------------

let shown = null;    // { snap, settings, sort } of the last render

// snap: the snapshot shown (held by the store while paused); settings: the
// filters saved with the settings; sort: { key, asc }.
export function render(snap, settings, sort) {
  // Nothing is marked as come or gone on the first rows shown, nor when
  // the table was empty (a full table appearing is no news).
  const first = shown === null || !(shown.snap && shown.snap.lastScan > 0) || rows.size() === 0;
  shown = { snap, settings, sort };
  settingsShown = settings;
  const all = rowsOf(snap);
  showCounters(snap, settings);
  showRowFilters();

  if (rows.update(all, sort, !first)) {
    syncTable();
    fitAddresses(rows.keys().map((k) => rows.get(k).cells[2]));
  }
  applyFilter(settings);
  const sel = keys.selectedKey();
  if (sel !== null && !selectable(sel)) keys.leaving(sel, neighbour(sel));
  keys.sync();
  refreshDetails();

  document.querySelectorAll("#tbl th").forEach((th) => {
    const on = th.getAttribute("data-sort") === sort.key;
    setClass(th, "sorted", on);
    setClass(th, "asc", on && sort.asc);
    const aria = on ? (sort.asc ? "ascending" : "descending") : null;
    if (th.hasAttribute("data-sort") && th.getAttribute("aria-sort") !== aria) {
      if (aria) th.setAttribute("aria-sort", aria);
      else th.removeAttribute("aria-sort");
    }
  });
}

// Shows the row of a protocol, port and process ID, scrolled to and marked
// for a moment; false when the table has no such row.
let jumpTimer = null;
export function revealRow(proto, port, pid) {
  const k = String(proto).toUpperCase() + " " + port + " " + pid;
  if (!rows.live(k)) return false;
  pinned = k;
  if (settingsShown) applyFilter(settingsShown);
  const el = table.element(k);
  document.querySelectorAll("#tbl tr.jumped").forEach((tr) => { tr.classList.remove("jumped"); });
  el.classList.add("jumped");
  keys.select(k, false);
  el.scrollIntoView({ block: "center" });
  el.focus({ preventScroll: true });
  clearTimeout(jumpTimer);
  jumpTimer = setTimeout(() => { el.classList.remove("jumped"); }, 2500);
  return true;
}

// ---- the selected row: details, menu, keys --------------------------------

function infoOf(k) { return rows.get(k); }
function selectable(k) { return rows.live(k); }

function showDetails(k) {
  const info = infoOf(k);
  if (!info || info.gone) return;
  openDetails(k, info.r, headingOf(info.r), fieldsOf(info.r));
}

function refreshDetails() {
  const k = detailsKey();
  if (k === null) return;
  const info = infoOf(k);
  if (!info || info.gone) updateDetails(null);
  else updateDetails(info.r, headingOf(info.r), fieldsOf(info.r));
}

function textOf(k) { return rowText(infoOf(k).r); }

function copy(text, what) {
  try {
    navigator.clipboard.writeText(text).then(() => { toast("Copied " + what); }, () => {});
  } catch (e) {
    // No clipboard: nothing to tell.
  }
}

let actOn = () => {};

function endButton(k) {
  const el = table.element(k);
  return el ? el.querySelector("button[data-kill]") : null;
}

function menuItems(k) {
  const r = infoOf(k).r;
  const items = [{ label: "Details", run: () => { showDetails(k); } }, "-",
                 { label: "Copy row", run: () => { copy(textOf(k), "row"); } },
                 { label: "Copy PID", run: () => { copy(String(r.pid), "PID " + r.pid); } }];
  if (r.cmdline) items.push({ label: "Copy command line", run: () => { copy(maskKey(r.cmdline), "command line"); } });
  if (r.path) items.push({ label: "Copy path", run: () => { copy(r.path, r.path); } });
  if (r.url) items.push({ label: "Copy link", run: () => { copy(r.url, r.url); } });
  const acts = [];
  if (isWebUrl(r.url)) acts.push({ label: "Open", title: "Open in Chrome", run: () => { actOn({ "do": "open", "url": r.url }); } });
  if (r.path) acts.push({ label: "Show in folder", run: () => { actOn({ "do": "folder", "path": r.path }); } });
  if (acts.length) items.push("-", ...acts);
  const extra = [];
  for (const f of rowActions) for (const a of (f(r) || [])) extra.push({ label: a.label, title: a.title, run: () => a.run() });
  if (extra.length) items.push("-", ...extra);
  if (endButton(k)) items.push("-", { label: "End process", danger: true, run: () => { endRow(k); } });
  return items;
}

function endRow(k) {
  const b = endButton(k);
  if (b) endDialog.ask(b);
}

// The selected row leaves: the selection goes to the row shown after it,
// or before it at the end.
function neighbour(k) {
  const order = rows.keys();
  const at = order.indexOf(k);
  const ok = (x) => selectable(x) && !table.element(x).hidden;
  for (let i = at + 1; i < order.length; i++) if (ok(order[i])) return order[i];
  for (let i = at - 1; i >= 0; i--) if (ok(order[i])) return order[i];
  return null;
}

// Closing the details gives the focus back to the selected row, or to the
// first row shown when a filter has hidden it since.
bindDetailsClosed(() => {
  const k = keys.selectedKey();
  if (k !== null && selectable(k) && !table.element(k).hidden) keys.select(k, true);
  else keys.toTable();
});

keys.bindTableKeys({
  table,
  selectable,
  onOpen: showDetails,
  onEnd: endRow,
  onMenu: (k, x, y) => { openMenu(menuItems(k), x, y); },
  rowText: textOf,
  onScan: scanNow,
  onPause: () => { byId("pauseBtn").click(); },
  // Escape closes the innermost of what is open: the dialog, a menu, the
  // details.
  onEscape: () => endDialog.cancel() || closeMenu() || closeColumnMenu() || closeDetails(),
  dialogOpen: () => endDialog.isOpen(),
});

// The filters' boxes as the settings have them.
export function showSettings(s) {
  byId("fSys").checked = !!s.hideSystem;
  byId("fWeb").checked = !!s.webOnly;
  byId("fUdp").checked = !!s.showUdp;
}

// ---- what the user does -------------------------------------------------

// handler(key): a column heading was clicked.
export function bindSort(handler) {
  document.addEventListener("click", (ev) => {
    const el = ev.target && ev.target.closest ? ev.target.closest("th[data-sort]") : null;
    if (el) handler(el.getAttribute("data-sort"));
  });
}

// handler(name, on): a filter saved with the settings changed (hideSystem,
// webOnly, showUdp).
export function bindFilter(handler) {
  [["fSys", "hideSystem"], ["fWeb", "webOnly"], ["fUdp", "showUdp"]].forEach(([id, name]) => {
    byId(id).addEventListener("change", () => {
      pinned = null;
      handler(name, byId(id).checked);
    });
  });
}

// handler(): the rows shown should be looked at again, for a filter of
// this page only (the search box, "Open to the network").
export function bindView(handler) {
  // A view of this page only, not a saved setting.
  byId("fNet").addEventListener("change", () => {
    pinned = null;
    handler();
  });
  // The other parts' filters apply as soon as they are switched.
  byId("rowFilters").addEventListener("change", () => {
    pinned = null;
    handler();
  });
  // Typing settles for a moment before the table filters.
  let searchTimer = null;
  byId("q").addEventListener("input", () => {
    pinned = null;
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => { searchTimer = null; handler(); }, 120);
  });
  // Leaving the box for the rows applies what was typed at once, so the
  // arrow lands on a row the search shows.
  byId("q").addEventListener("keydown", (ev) => {
    if ((ev.key === "ArrowDown" || ev.key === "Escape") && searchTimer !== null) {
      clearTimeout(searchTimer);
      searchTimer = null;
      handler();
    }
  });
}

// handler(body): a link or button of a cell asks the server to act, with
// { do: "open", url } or { do: "folder", path }; either table's links come
// here. Copying happens in the page.
export function bindActions(handler) {
  actOn = handler;
  document.addEventListener("click", (ev) => {
    const t = ev.target;
    const el = t && t.closest ? t.closest("[data-open],[data-copy],[data-folder],[data-kill]") : null;
    if (!el) return;
    ev.preventDefault();
    let v;
    if ((v = el.getAttribute("data-open")) !== null) {
      handler({ "do": "open", "url": v });
    } else if ((v = el.getAttribute("data-copy")) !== null) {
      const copied = v;
      try {
        navigator.clipboard.writeText(copied).then(() => { toast("Copied " + copied); }, () => {});
      } catch (e) {
        // No clipboard: nothing to tell.
      }
    } else if ((v = el.getAttribute("data-folder")) !== null) {
      handler({ "do": "folder", "path": v });
    } else if ((v = el.getAttribute("data-kill")) !== null) {
      endDialog.ask(el);
    }
  });
  // Middle-clicks on a link open it through the open action as well, never
  // in the window's own browser profile.
  document.addEventListener("auxclick", (ev) => {
    const t = ev.target;
    const el = t && t.closest ? t.closest("a[data-open]") : null;
    if (!el) return;
    ev.preventDefault();
    if (ev.button === 1) handler({ "do": "open", "url": el.getAttribute("data-open") });
  });
}

// ---- ending a process ---------------------------------------------------

// The End dialog (see end_dialog.js), which End buttons and the Delete key
// open.
let endDialog = null;
export function bindEndDialog(dialog) { endDialog = dialog; }

// Scans as the button does, unless a scan is under way.
export function scanNow() {
  if (!byId("scanBtn").disabled) byId("scanBtn").click();
}

// The window's title carries the Alerts badge's number, so a minimised
// window's task-bar entry shows it; read from the badge, never counted
// again here.
{
  const badge = byId("alertCount");
  const title = () => {
    const n = badge.classList.contains("hidden") ? 0 : Number(badge.textContent) || 0;
    const t = n > 0 ? "(" + n + ") Kelvorn" : "Kelvorn";
    if (document.title !== t) document.title = t;
  };
  new MutationObserver(title).observe(badge, { childList: true, characterData: true, subtree: true, attributes: true });
  title();
}
