// This computer's ports: the counters, the table with its cells, sorting and
// filters, the toolbar, and the dialog that ends a process.
import { $, esc, KeyedList, setText, setClass, toast } from "./dom.js";

const HL = { "ok": "Healthy", "slow": "Slow", "warn": "Errors", "down": "Down", "n/a": "UDP" };
const RANK = { "down": 0, "warn": 1, "slow": 2, "ok": 3, "n/a": 4 };

function own(map, k) { return Object.prototype.hasOwnProperty.call(map, k); }
function rowsOf(s) { return (s && s.rows) || []; }

// ---- cells (also used by the remote view) ---------------------------------

function isWebUrl(u) { return /^https?:\/\//i.test(String(u || "")); }

export function healthCell(h) {
  return '<span class="dot ' + esc(h) + '">' + (own(HL, h) ? HL[h] : esc(h)) + "</span>";
}

export function serviceCell(r) {
  const pill = (r.kind === "industrial" || r.kind === "web")
    ? ' <span class="tag ' + r.kind + '">' + r.kind + "</span>" : "";
  return esc(r.service) + pill;
}

// A real address, so that "Copy link address" copies it; every kind of
// click on it goes through the open action (see bindActions).
export function linkCell(url) {
  if (!url) return "";
  const text = String(url).replace(/\/$/, "");
  if (!isWebUrl(url)) return esc(text);
  return '<a href="' + esc(url) + '" rel="noreferrer" data-open="' + esc(url) + '">' + esc(text) + "</a>";
}

function detailNote(r) {
  let n;
  if (r.note) {
    n = esc(r.note);
    if (r.status) n += " &middot; HTTP " + esc(r.status);
    if (r.server) n += " &middot; " + esc(r.server);
  } else if (r.status) {
    n = "HTTP " + esc(r.status);
    if (r.server) n += " &middot; " + esc(r.server);
  } else {
    return "";
  }
  return '<div class="note">' + n + "</div>";
}

function actionButtons(r) {
  const b = [];
  if (r.url) {
    if (isWebUrl(r.url)) {
      b.push('<button class="mini" data-open="' + esc(r.url) + '" title="Open in Chrome">Open</button>');
    }
    b.push('<button class="mini" data-copy="' + esc(r.url) + '" title="Copy link">Copy</button>');
  }
  if (r.path) {
    b.push('<button class="mini" data-folder="' + esc(r.path) + '" title="Show the program file in Explorer">Folder</button>');
  }
  if (r.pid > 4) {
    b.push('<button class="mini" data-kill="' + esc(r.pid) + '" data-name="' + esc(r.process) +
           '" data-port="' + esc(r.port) + '" data-clients="' + (Number(r.clients) || 0) +
           (isOwnWindow(r.cmdline) ? '" data-own="1' : "") +
           '" title="End this process">End</button>');
  }
  return b.join(" ");
}

// Who can reach the port, from its bind addresses.
const EXPOSURE = { "local": "this computer only", "all": "all networks", "network": "one network" };

function exposureBadge(x) {
  return own(EXPOSURE, x) ? ' <span class="expo ' + x + '">' + EXPOSURE[x] + "</span>" : "";
}

// The window this page is shown in: Chrome started with this page's own
// address, whose key the list shows as "#k=…".
function isOwnWindow(cmd) {
  return String(cmd || "").includes(location.origin + "/#k=");
}

// A browser window of Kelvorn carries its key after #k=; it never shows.
function maskKey(cmd) {
  return String(cmd || "").replace(/#k=[^\s"']+/g, "#k=\u2026");
}

function clientsText(n) {
  return n === 1 ? "1 client" : n + " clients";
}

// A socket of another account's process has no readable owner on Linux:
// discovery reports process ID 0 and no name. (On Windows ID 0 is the idle
// process, which the process list always names.)
const ANOTHER_ACCOUNT_TIP = "Owned by another account; Kelvorn run as root can name it";

function ownerText(r) {
  if (r.process) return esc(r.process);
  if (Number(r.pid) === 0) {
    return '<span class="other-account" title="' + esc(ANOTHER_ACCOUNT_TIP) + '">(another account)</span>';
  }
  return "(unknown)";
}

function sharersOf(r) { return Array.isArray(r.sharedWith) ? r.sharedWith : []; }

function ownerWords(o) {
  return (o.process ? o.process : Number(o.pid) === 0 ? "(another account)" : "(unknown)") + " (PID " + o.pid + ")";
}

// Other programs on this row's port, on other addresses: which address
// reaches which program, for the mark's tooltip and the note under the owner.
function sharedBadge(r) {
  const others = sharersOf(r);
  if (!others.length) return "";
  const tip = "Port " + r.port + " is shared. " + r.addr + " reaches " + ownerWords(r) + "; " +
    others.map((o) => o.addr + " reaches " + ownerWords(o)).join("; ") +
    '. A browser\'s "localhost" may reach either.';
  return ' <span class="shared" title="' + esc(tip) + '">shared</span>';
}

function sharedNote(r) {
  const others = sharersOf(r);
  if (!others.length) return "";
  return '<div class="note sharednote">Also on this port: ' +
    others.map((o) => esc(ownerWords(o)) + " on " + esc(o.addr)).join(", ") + "</div>";
}

function rowCells(r) {
  const h = r.health;
  const clients = Number(r.clients) > 0 ? '<div class="note">' + clientsText(Number(r.clients)) + "</div>" : "";
  return [
    healthCell(h),
    esc(r.port),
    esc(r.proto) + '<div class="note">' + esc(r.addr) + exposureBadge(r.exposure) + sharedBadge(r) + "</div>",
    "<div>" + ownerText(r) +
      (r.services ? '<span class="svcs"> &middot; ' + esc(r.services) + "</span>" : "") +
      ' <span class="pid">PID ' + esc(r.pid) + "</span></div>" +
      (r.path ? '<div class="path" title="' + esc(r.path) + '">' + esc(r.path) + "</div>" : "") +
      (r.cmdline ? '<div class="cmd" title="' + esc(maskKey(r.cmdline)) + '">' + esc(maskKey(r.cmdline)) + "</div>" : "") +
      sharedNote(r),
    serviceCell(r),
    esc(r.title) + detailNote(r),
    (h === "down" || h === "n/a" ? "-" : esc(r.latencyMs) + " ms") + clients,
    linkCell(r.url),
    actionButtons(r),
  ];
}

function haystack(r) {
  return [r.port, r.proto, r.process, r.pid, r.service, r.title,
          r.server, r.path, r.addr, r.url, maskKey(r.cmdline), r.services].join(" ").toLowerCase();
}

function rowKey(r) { return r.proto + " " + r.port + " " + r.pid; }

function sameRow(a, b) {
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) {
    if (a[k] === b[k]) continue;
    // Lists (sharedWith) arrive as new objects with every snapshot.
    if (typeof a[k] !== "object" || a[k] === null || b[k] === null ||
        JSON.stringify(a[k]) !== JSON.stringify(b[k])) return false;
  }
  return true;
}

function compareRows(a, b, sort) {
  let x, y;
  if (sort.key === "health") {
    // A health outside the known set sorts after UDP, so the order stays total.
    x = own(RANK, a.health) ? RANK[a.health] : 5;
    y = own(RANK, b.health) ? RANK[b.health] : 5;
  } else {
    x = a[sort.key];
    y = b[sort.key];
    if (typeof x === "string") {
      x = x.toLowerCase();
      y = (y === undefined || y === null) ? "" : String(y).toLowerCase();
    }
  }
  const c = x < y ? -1 : (y < x ? 1 : (a.port - b.port));
  return sort.asc ? c : -c;
}

// ---- the table ----------------------------------------------------------

const COLS = ["", "port", "", "proc", "", "title", "lat", "link", "act noprint"];
const table = new KeyedList(document.querySelector("#tbl tbody"), "tr", "td", COLS);
// What the table shows is kept only to save work on the next render.
let rowInfo = new Map();   // key -> { r, cells, hay } of the shown snapshot
let rowsShown = null;      // the rows list the table was built from
let orderKey = null;       // sort and data the current order was made for
let sortedKeys = [];

// Brings rowInfo in step with the snapshot's rows; cells are built again
// only for rows whose fields changed.
function refreshRows(all) {
  const next = new Map();
  const dup = {};
  for (const r of all) {
    let k = rowKey(r);
    // Two rows under one key keep apart by their place.
    if (next.has(k)) {
      dup[k] = (dup[k] || 1) + 1;
      k += " #" + dup[k];
    }
    const old = rowInfo.get(k);
    if (old && sameRow(old.r, r)) next.set(k, old);
    else next.set(k, { r, cells: rowCells(r), hay: haystack(r) });
  }
  rowInfo = next;
}

function sortKeys(sort) {
  const ks = Array.from(rowInfo.keys());
  ks.sort((a, b) => compareRows(rowInfo.get(a).r, rowInfo.get(b).r, sort));
  sortedKeys = ks;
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
  if ($("fNet").checked && r.exposure !== "all" && r.exposure !== "network") return false;
  return !q || info.hay.indexOf(q) >= 0;
}

// Filtering hides and shows rows; it never builds them again.
function applyFilter(settings) {
  const q = $("q").value.trim().toLowerCase();
  let shown = 0;
  for (const k of sortedKeys) {
    const on = passes(rowInfo.get(k), q, settings, k);
    if (on) shown++;
    const el = table.element(k);
    if (el.hidden === on) el.hidden = !on;
  }
  setClass($("empty"), "hidden", shown > 0);
}

function renderCounters(snap, all, settings) {
  const tcp = all.filter((r) => r.proto === "TCP" && !(settings.hideSystem && r.system));
  setText($("cTotal"), all.length);
  setText($("cWeb"), all.filter((r) => !!r.url).length);
  setText($("cOk"), tcp.filter((r) => r.health === "ok").length);
  setText($("cBad"), tcp.filter((r) => r.health === "slow" || r.health === "warn" || r.health === "down").length);
  let last = "-";
  let day = "";
  if (snap.lastScan > 0) {
    const when = new Date(snap.lastScan * 1000);
    last = when.toLocaleTimeString() + " (" + snap.scanMs + " ms)";
    day = when.toLocaleDateString();
  } else if (snap.scanning) {
    last = "Scanning...";
  }
  setText($("cLast"), last);
  // A printed page carries the date as well.
  if ($("cLast").getAttribute("data-date") !== day) $("cLast").setAttribute("data-date", day);
}

// snap: the snapshot shown; settings: the filters saved with the settings;
// sort: { key, asc }.
export function render(snap, settings, sort) {
  settingsShown = settings;
  const all = rowsOf(snap);
  renderCounters(snap, all, settings);

  const order = sort.key + " " + sort.asc;
  if (all !== rowsShown) {
    refreshRows(all);
    rowsShown = all;
    orderKey = null;
  }
  if (order !== orderKey) {
    sortKeys(sort);
    orderKey = order;
    table.sync(sortedKeys.map((k) => ({ key: k, cls: "", cells: rowInfo.get(k).cells })));
  }
  applyFilter(settings);

  document.querySelectorAll("#tbl th").forEach((th) => {
    const on = th.getAttribute("data-sort") === sort.key;
    setClass(th, "sorted", on);
    setClass(th, "asc", on && sort.asc);
  });
}

// Shows the row of a protocol, port and process ID, scrolled to and marked
// for a moment; false when the table has no such row.
let jumpTimer = null;
export function revealRow(proto, port, pid) {
  const k = String(proto).toUpperCase() + " " + port + " " + pid;
  if (!rowInfo.has(k)) return false;
  pinned = k;
  if (settingsShown) applyFilter(settingsShown);
  const el = table.element(k);
  document.querySelectorAll("#tbl tr.jumped").forEach((tr) => { tr.classList.remove("jumped"); });
  el.classList.add("jumped");
  el.tabIndex = -1;
  el.scrollIntoView({ block: "center" });
  el.focus({ preventScroll: true });
  clearTimeout(jumpTimer);
  jumpTimer = setTimeout(() => { el.classList.remove("jumped"); }, 2500);
  return true;
}

// The toolbar's controls as the settings have them.
export function showSettings(s) {
  $("fSys").checked = !!s.hideSystem;
  $("fWeb").checked = !!s.webOnly;
  $("fUdp").checked = !!s.showUdp;
  $("refresh").value = String(s.refreshSec);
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
    $(id).addEventListener("change", () => {
      pinned = null;
      handler(name, $(id).checked);
    });
  });
}

// handler(): the rows shown should be looked at again, for a filter of
// this page only (the search box, "Open to the network").
export function bindView(handler) {
  // A view of this page only, not a saved setting.
  $("fNet").addEventListener("change", () => {
    pinned = null;
    handler();
  });
  // Typing settles for a moment before the table filters.
  let searchTimer = null;
  $("q").addEventListener("input", () => {
    pinned = null;
    clearTimeout(searchTimer);
    searchTimer = setTimeout(handler, 120);
  });
}

// handler(seconds): the refresh pace changed.
export function bindRefresh(handler) {
  $("refresh").addEventListener("change", () => handler(Number($("refresh").value)));
}

// handler() returns the scan's promise; the button waits for it.
export function bindScan(handler) {
  $("scanBtn").addEventListener("click", () => {
    const btn = $("scanBtn");
    btn.disabled = true;
    btn.textContent = "Scanning...";
    handler().then(() => {
      btn.disabled = false;
      btn.textContent = "Scan now";
    });
  });
}

export function bindExport(handler) {
  $("csvBtn").addEventListener("click", handler);
}

// handler(body): a link or button of a cell asks the server to act, with
// { do: "open", url } or { do: "folder", path }; either table's links come
// here. Copying happens in the page.
export function bindActions(handler) {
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
      askKill(el, v);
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

let pendingKill = null;   // the PID the open dialog asks about
let onKill = () => {};

// handler(pid): the user confirmed ending the process.
export function bindKill(handler) { onKill = handler; }

function askKill(el, pid) {
  const name = el.getAttribute("data-name") || "";
  const port = el.getAttribute("data-port") || "";
  pendingKill = Number(pid);
  $("cfTitle").textContent = "End " + name + "?";
  const clients = Number(el.getAttribute("data-clients")) || 0;
  $("cfText").textContent = "This force-closes " + name + " (PID " + pid + "), which is listening on port " +
    port + ". Any unsaved work in that program is lost, and other programs that rely on it may stop working." +
    (clients === 1 ? " 1 client is connected to port " + port + "."
      : clients > 1 ? " " + clients + " clients are connected to port " + port + "." : "") +
    (el.getAttribute("data-own") ? " This is Kelvorn's own window: ending it closes this page." : "");
  openDialog();
}

// The dialog takes the focus and keeps Tab on its two buttons; focus goes
// back to where it was when it closes.
let focusBefore = null;
function openDialog() {
  focusBefore = document.activeElement;
  $("confirm").classList.remove("hidden");
  $("cfNo").focus();
}
function closeDialog() {
  $("confirm").classList.add("hidden");
  if (focusBefore && focusBefore.focus && document.contains(focusBefore)) focusBefore.focus();
  focusBefore = null;
}
$("confirm").addEventListener("keydown", (ev) => {
  if (ev.key !== "Tab") return;
  ev.preventDefault();
  ($(document.activeElement === $("cfNo") ? "cfYes" : "cfNo")).focus();
});
$("cfNo").addEventListener("click", () => {
  closeDialog();
  pendingKill = null;
});
$("cfYes").addEventListener("click", () => {
  closeDialog();
  if (pendingKill !== null) onKill(pendingKill);
  pendingKill = null;
});

// ---- choices of this browser profile ------------------------------------

// Compact rows are kept beside the read mark rather than in the server's
// settings.
const COMPACT_KEY = "kv.compact";
function applyCompact(on) { document.body.classList.toggle("compact", on); }
{
  let on = false;
  try { on = localStorage.getItem(COMPACT_KEY) === "1"; } catch (e) { on = false; }
  $("fCompact").checked = on;
  applyCompact(on);
}
$("fCompact").addEventListener("change", () => {
  const on = $("fCompact").checked;
  applyCompact(on);
  try { localStorage.setItem(COMPACT_KEY, on ? "1" : "0"); } catch (e) { /* this page only */ }
});

$("printBtn").addEventListener("click", () => { window.print(); });
