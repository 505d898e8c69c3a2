// One row of this computer's ports table in its three forms: the cells'
// markup, the text the search looks through, and the fields and line of
// text the details pane and the copy commands show.
import { esc, escPath } from "./dom.js";
import { hasOwn, healthCell, healthWord, serviceCell, linkCell, isWebUrl, ownerName, ENDED_OWNER } from "./cells.js";
import { restartingParent } from "./restarts.js";

// Rows keep apart by protocol, port and process.
export function rowKey(r) { return r.proto + " " + r.port + " " + r.pid; }

// Who can reach the port, from its bind addresses.
const EXPOSURE_WORDS = { "local": "this computer only", "all": "all networks", "network": "one network" };

function exposureWord(x) { return hasOwn(EXPOSURE_WORDS, x) ? EXPOSURE_WORDS[x] : ""; }

function exposureBadge(x) {
  return hasOwn(EXPOSURE_WORDS, x) ? ' <span class="expo ' + x + '">' + EXPOSURE_WORDS[x] + "</span>" : "";
}

// The window this page is shown in: Chrome started with this page's own
// address, whose key the list shows as "#k=…".
function isOwnWindow(cmd) {
  return String(cmd || "").includes(location.origin + "/#k=");
}

// A browser window of Kelvorn carries its key after #k=; it never shows.
export function maskKey(cmd) {
  return String(cmd || "").replace(/#k=[^\s"']+/g, "#k=\u2026");
}

function clientsText(n) {
  return n === 1 ? "1 client" : n + " clients";
}

function responseText(r) {
  return r.health === "down" || r.health === "n/a" ? "" : r.latencyMs + " ms";
}

function detailNote(r) {
  let n;
  if (r.note) {
    n = esc(r.note);
    if (r.status) n += " &middot; HTTP " + esc(r.status);
    if (r.server) n += " &middot; " + escPath(r.server);
  } else if (r.status) {
    n = "HTTP " + esc(r.status);
    if (r.server) n += " &middot; " + escPath(r.server);
  } else {
    return "";
  }
  return '<div class="note">' + n + "</div>";
}

// Kelvorn's own row offers no End: the server refuses to end Kelvorn, and
// the page says so before anyone asks.
export const SELF_TIP = "This is Kelvorn itself, which serves this page: it is not ended from here.";
// A socket whose opener has ended names a process ID that may belong to
// another program by now: End is not offered.
const ENDED_TIP = "The process that opened this port has ended, and a process it started may still hold it. " +
  "Its process ID may belong to another program by now, so End is not offered.";

// own: the row is Kelvorn's own process.
function actionButtons(r, own) {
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
  if (own) {
    b.push('<button class="mini" aria-disabled="true" data-self="1" title="' + esc(SELF_TIP) + '">End</button>');
  } else if (r.pid > 4 && r.process) {
    const parent = restartingParent(r);
    b.push('<button class="mini" data-kill="' + esc(r.pid) + '" data-name="' + esc(r.process) +
           '" data-port="' + esc(r.port) + '" data-proto="' + esc(r.proto) + '" data-clients="' + (Number(r.clients) || 0) +
           (parent ? '" data-parent="' + esc(parent) : "") +
           (isOwnWindow(r.cmdline) ? '" data-own="1' : "") +
           '" title="End this process">End</button>');
  }
  return b.join(" ");
}

// A socket of another account's process has no readable owner on Linux:
// discovery reports process ID 0 and no name. (On Windows ID 0 is the idle
// process, which the process list always names.)
const ANOTHER_ACCOUNT_TIP = "Owned by another account; Kelvorn run as root can name it";

function ownerText(r) {
  if (r.process) {
    const name = esc(r.process) + (r.project ? " &middot; " + esc(r.project) : "");
    return r.cwd ? '<span class="pname" title="' + esc("Working folder: " + r.cwd) + '">' + name + "</span>" : name;
  }
  if (Number(r.pid) === 0) {
    return '<span class="other-account" title="' + esc(ANOTHER_ACCOUNT_TIP) + '">' + esc(ownerName(r)) + "</span>";
  }
  return '<span class="ended-owner" title="' + esc(ENDED_TIP) + '">' + esc(ENDED_OWNER) + "</span>";
}

function sharersOf(r) { return Array.isArray(r.sharedWith) ? r.sharedWith : []; }

function ownerWords(o) {
  return ownerName(o) + " (PID " + o.pid + ")";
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
    others.map((o) => esc(ownerWords(o)) + " on " + escPath(o.addr)).join(", ") + "</div>";
}

// The certificate of an HTTPS row: days left, in the warning colour under
// 14 days and the error colour once expired.
const SECONDS_PER_DAY = 86400;
function certOf(r) {
  const c = r.cert;
  return c && typeof c === "object" && Number(c.expires) > 0 ? c : null;
}
function certDays(c, now) { return Math.floor((Number(c.expires) - now) / SECONDS_PER_DAY); }
function certWords(c) {
  return "Certificate of " + (c.subject || "(no name)") + ", issued by " + (c.issuer || "(no name)") +
    (c.selfSigned ? " (self-signed)" : "") + "; valid until " + new Date(Number(c.expires) * 1000).toLocaleDateString();
}
function certBadge(r) {
  const c = certOf(r);
  if (!c) return "";
  const now = Date.now() / 1000;
  const days = certDays(c, now);
  const expired = Number(c.expires) <= now;
  const cls = expired ? "bad" : days < 14 ? "warn" : "";
  return ' <span class="certb ' + cls + '" title="' + esc(certWords(c)) + '">' +
    (expired ? "cert expired" : "cert " + days + " d") + "</span>";
}

function startedBy(r) {
  return Number(r.parentPid) > 0 && r.parentName ? r.parentName + " (PID " + r.parentPid + ")" : "";
}

// badges: the markup the other parts of the page add beside the program;
// own: the row is Kelvorn's own process.
export function rowCells(r, badges, own) {
  const health = r.health;
  const clients = Number(r.clients) > 0 ? '<div class="note">' + clientsText(Number(r.clients)) + "</div>" : "";
  return [
    healthCell(health),
    esc(r.port),
    esc(r.proto) + '<div class="note">' + esc(r.addr) + exposureBadge(r.exposure) + sharedBadge(r) + "</div>",
    '<div><span class="owner">' + ownerText(r) + badges +
      (r.services ? '<span class="svcs"> &middot; ' + esc(r.services) + "</span>" : "") +
      '</span> <span class="pid">PID ' + esc(r.pid) + "</span></div>" +
      (r.path ? '<div class="path" title="' + esc(r.path) + '">' + escPath(r.path) + "</div>" : "") +
      (r.cmdline ? '<div class="cmd" title="' + esc(maskKey(r.cmdline)) + '">' + escPath(maskKey(r.cmdline)) + "</div>" : "") +
      sharedNote(r),
    serviceCell(r) + certBadge(r),
    esc(r.title) + detailNote(r),
    (health === "down" || health === "n/a" ? "-" : esc(r.latencyMs) + " ms") + clients,
    linkCell(r.url),
    actionButtons(r, own),
  ];
}

// A row that has gone keeps its cells for a moment, without its actions.
export function ghostCells(cells) { return cells.slice(0, cells.length - 1).concat([""]); }

// What the search box looks through, in lower case.
export function searchText(r) {
  return [r.port, r.proto, r.process, r.pid, r.service, r.title,
          r.server, r.path, r.addr, r.url, maskKey(r.cmdline), r.services,
          r.project, r.cwd, r.parentName].join(" ").toLowerCase();
}

export function headingOf(r) { return r.proto + " " + r.port + " \u00b7 " + ownerName(r); }

// The row's fields in full, for the details pane; empty ones left out.
export function fieldsOf(r) {
  const c = certOf(r);
  const f = [
    ["Addresses", r.addr], ["Exposure", hasOwn(EXPOSURE_WORDS, r.exposure) ? EXPOSURE_WORDS[r.exposure] : r.exposure],
    ["Process", ownerName(r)], ["PID", r.pid], ["Path", r.path], ["Command line", maskKey(r.cmdline)],
    ["Services", r.services], ["Working folder", r.cwd], ["Project", r.project], ["Started by", startedBy(r)],
    ["First seen", Number(r.firstSeen) > 0 ? new Date(r.firstSeen * 1000).toLocaleString() : ""],
    ["Health", healthWord(r.health)],
    ["Response", responseText(r)],
    ["Status", Number(r.status) > 0 ? "HTTP " + r.status : ""], ["Server", r.server], ["Title", r.title],
    ["Link", r.url], ["Note", r.note],
    ["Clients", Number(r.clients) > 0 ? clientsText(Number(r.clients)) : ""],
    ["Also on this port", sharersOf(r).map((o) => ownerWords(o) + " on " + o.addr).join(", ")],
    ["Certificate", c ? certWords(c) + (Number(c.expires) <= Date.now() / 1000 ? " (expired)"
      : " (" + certDays(c, Date.now() / 1000) + " days left)") : ""],
  ];
  return f.filter(([, v]) => v !== undefined && v !== null && String(v) !== "").map(([k, v]) => [k, String(v)]);
}

// The row as one line of tab-separated text.
export function rowText(r) {
  return [r.proto, r.port, r.addr, exposureWord(r.exposure), r.process, r.pid,
          r.project, r.path, maskKey(r.cmdline), r.service, r.title, healthWord(r.health),
          responseText(r), r.url]
    .map((v) => String(v === undefined || v === null ? "" : v).replace(/[\t\r\n]+/g, " ")).join("\t");
}
