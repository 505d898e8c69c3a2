// The rows the ports table holds, by key, in the sort's order. What the
// table shows is kept only to save work on the next render: cells are built
// again only for rows whose fields or badges changed. A row that came, went
// or changed health is marked for a moment; one that went stays that long
// as a ghost (gone: true), struck through and without actions. A program
// that listens again under a new process ID (the same protocol, port,
// program and path) is the same row, kept under its first key.
//
// While the user points at the table, the order holds still (see
// table_hold.js): rows that arrive go below the ones in view, and nothing
// is sorted again until the hold ends, unless the user sorts.
import { hasOwn } from "./cells.js";
import { rowKey, rowCells, ghostCells, searchText } from "./row_cells.js";

const MARK_MS = 4000;

// A value that changes at every scan (the response time) reorders the rows
// at most this often; a sort click, a row coming or going sorts at once.
const RESORT_MS = 30000;

// Worst first; a health outside the set sorts after UDP, so the order stays
// total.
const HEALTH_ORDER = { "down": 0, "warn": 1, "slow": 2, "ok": 3, "n/a": 4 };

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
    x = hasOwn(HEALTH_ORDER, a.health) ? HEALTH_ORDER[a.health] : 5;
    y = hasOwn(HEALTH_ORDER, b.health) ? HEALTH_ORDER[b.health] : 5;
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

// A program on a port: rows alike in this are one program listening again.
function programOf(r) {
  return r.proto + " " + r.port + " " + String(r.process).toLowerCase() + " " + (r.path || "");
}

// badges: functions (row) => markup the other parts of the page show beside
// the row's program, asked at every render; ownPid(): Kelvorn's own
// process ID (0 while unknown).
export function createRowSet(badges, ownPid) {
  // key -> { r, own key (rowKey of r), cells, hay, badges, self, gone }
  let info = new Map();
  let rowsShown = null;   // the rows list the set was built from
  let orderKey = null;    // the sort the current order was made for
  let sortedKeys = [];
  let sortedAt = 0;       // Date.now() of the last sort
  let deferred = false;   // a hold kept the rows from taking the sort's order
  // Rows that came, went or changed health, marked until a time (Date.now()).
  const freshUntil = new Map();
  const goneUntil = new Map();
  const flashUntil = new Map();

  function badgesOf(r) {
    let b = "";
    for (const f of badges) b += f(r) || "";
    return b;
  }

  // The key each row is shown under: its own, or for a program that
  // listens again under a new process ID, the key it was first shown under.
  // A row whose own key is held by a row that goes gets a key of its own,
  // so that one can linger as a ghost.
  function keysOf(all) {
    const own = [];
    const dup = {};
    for (const r of all) {
      let k = rowKey(r);
      if (dup[k]) k += " #" + (++dup[k]);
      else dup[k] = 1;
      own.push(k);
    }
    const staying = new Set(own);
    const byOwn = new Map();    // own key -> the key a row that stays is shown under
    const leaving = new Map();  // program -> keys of rows shown now that go
    info.forEach((e, shownAs) => {
      if (e.gone) return;
      if (staying.has(e.own)) {
        byOwn.set(e.own, shownAs);
      } else if (e.r.process) {
        const id = programOf(e.r);
        if (!leaving.has(id)) leaving.set(id, []);
        leaving.get(id).push(shownAs);
      }
    });
    const taken = new Set(byOwn.values());
    const keys = own.map((k) => (byOwn.has(k) ? byOwn.get(k) : null));
    keys.forEach((shownAs, i) => {
      if (shownAs !== null) return;
      const same = all[i].process ? leaving.get(programOf(all[i])) : null;
      let k = own[i];
      if (same && same.length) k = same.shift();
      else for (let n = 2; taken.has(k) || (info.has(k) && !info.get(k).gone); n++) k = own[i] + " ~" + n;
      keys[i] = k;
      taken.add(k);
    });
    return { keys, own };
  }

  function entry(r, own, b) {
    const self = Number(r.pid) > 0 && Number(r.pid) === Number(ownPid());
    return { r, own, cells: rowCells(r, b, self), hay: searchText(r), badges: b, self, gone: false };
  }

  // Brings the set in step with the snapshot's rows; keepGhosts: rows that
  // went stay, struck through, past their moment. Returns whether the set
  // of rows changed (a row came or went).
  function refreshRows(all, mark, keepGhosts) {
    const now = Date.now();
    const next = new Map();
    const { keys, own } = keysOf(all);
    const me = Number(ownPid());
    let changedSet = false;
    all.forEach((r, i) => {
      const k = keys[i];
      const old = info.get(k);
      const b = badges.length ? badgesOf(r) : "";
      const self = Number(r.pid) > 0 && Number(r.pid) === me;
      if (old && !old.gone && old.own === own[i] && sameRow(old.r, r) && old.badges === b && old.self === self) {
        next.set(k, old);
        return;
      }
      if (!old || old.gone) {
        changedSet = true;
        goneUntil.delete(k);
        if (mark) freshUntil.set(k, now + MARK_MS);
      } else if (mark && old.r.health !== r.health) {
        flashUntil.set(k, now + MARK_MS);
      }
      next.set(k, entry(r, own[i], b));
    });
    // What went stays for a moment, struck through, without actions.
    info.forEach((old, k) => {
      if (next.has(k)) return;
      if (old.gone) {
        if (keepGhosts || goneUntil.get(k) > now) next.set(k, old);
        else changedSet = true;
        return;
      }
      changedSet = true;
      if (!mark) return;
      goneUntil.set(k, now + MARK_MS);
      next.set(k, { ...old, cells: ghostCells(old.cells), gone: true });
    });
    info = next;
    return changedSet;
  }

  // Badges come from other parts of the page, and Kelvorn's own process ID
  // from the server: either may change without the row.
  function refreshExtras() {
    let changed = false;
    const me = Number(ownPid());
    info.forEach((old, k) => {
      if (old.gone) return;
      const b = badges.length ? badgesOf(old.r) : "";
      const self = Number(old.r.pid) > 0 && Number(old.r.pid) === me;
      if (b === old.badges && self === old.self) return;
      info.set(k, entry(old.r, old.own, b));
      changed = true;
    });
    return changed;
  }

  // Ghosts whose moment has passed leave.
  function dropGhosts(now) {
    const before = info.size;
    info.forEach((row, k) => {
      if (row.gone && !(goneUntil.get(k) > now)) info.delete(k);
    });
    if (info.size !== before) sortedKeys = sortedKeys.filter((k) => info.has(k));
  }

  function sortKeys(sort) {
    const ks = Array.from(info.keys());
    ks.sort((a, b) => compareRows(info.get(a).r, info.get(b).r, sort));
    sortedKeys = ks;
    sortedAt = Date.now();
  }

  // The order while held: the rows shown keep their places; each row that
  // arrived goes where the sort puts it, but never above `below` (the last
  // row in view, null for none).
  function placeHeld(sort, below) {
    const kept = sortedKeys.filter((k) => info.has(k));
    const keptSet = new Set(kept);
    const fresh = Array.from(info.keys()).filter((k) => !keptSet.has(k));
    fresh.sort((a, b) => compareRows(info.get(a).r, info.get(b).r, sort));
    const floor = below === null ? -1 : kept.indexOf(below);
    for (const k of fresh) {
      let at = kept.findIndex((x) => compareRows(info.get(k).r, info.get(x).r, sort) < 0);
      if (at < 0) at = kept.length;
      kept.splice(Math.max(at, floor + 1), 0, k);
    }
    sortedKeys = kept;
  }

  return {
    get: (k) => info.get(k),
    has: (k) => info.has(k),
    size: () => info.size,
    // The keys in the order shown.
    keys: () => sortedKeys,
    // A row the user can act on: there, and not a ghost.
    live: (k) => info.has(k) && !info.get(k).gone,
    // The key the row of a protocol, port and process ID is shown under
    // (null when there is none).
    keyOf(proto, port, pid) {
      for (const [k, e] of info) {
        if (!e.gone && e.r.proto === proto && Number(e.r.port) === Number(port) && Number(e.r.pid) === Number(pid)) return k;
      }
      return null;
    },

    // all: the snapshot's rows; mark: whether what came, went or changed
    // is news; hold: null, or while the order holds still { pointer: the
    // pointer is over the table (rows that went stay), below(): the key of
    // the last row in view }. Returns whether the rows or their order
    // changed.
    update(all, sort, mark, hold) {
      const order = sort.key + " " + sort.asc;
      let changed = false;
      let resort = order !== orderKey;
      let cameOrWent = false;
      if (all !== rowsShown) {
        cameOrWent = refreshRows(all, mark, !!(hold && hold.pointer));
        const due = cameOrWent || Date.now() - sortedAt >= RESORT_MS;
        if (due && !hold) resort = true;
        if (due && hold) deferred = true;
        rowsShown = all;
        changed = true;
      } else if (refreshExtras()) {
        changed = true;
      }
      if (!resort && hold && cameOrWent) {
        placeHeld(sort, hold.below());
      } else if (resort) {
        // Rows that have stayed keep their order among themselves only when
        // the user did not ask for another sort.
        deferred = false;
        sortKeys(sort);
        orderKey = order;
        changed = true;
      } else if (changed) {
        sortedKeys = sortedKeys.filter((k) => info.has(k));
      }
      return changed;
    },

    // The marks that have run out are dropped; returns the time the next
    // one runs out (Infinity when none is left).
    nextMarkEnd(now) {
      let soonest = Infinity;
      for (const m of [freshUntil, goneUntil, flashUntil]) {
        m.forEach((t, k) => {
          if (t <= now || !info.has(k)) m.delete(k);
          else soonest = Math.min(soonest, t);
        });
      }
      return soonest;
    },

    // The row's marks as classes.
    classOf(k, now) {
      const row = info.get(k);
      let c = "";
      if (row.gone) c = "gone";
      else if (freshUntil.get(k) > now) c = "fresh";
      if (!row.gone && flashUntil.get(k) > now) c += (c ? " " : "") + "hflash";
      return c;
    },

    dropGhosts,

    // Whether a hold kept the rows from the sort's order.
    deferred: () => deferred,

    // The hold has ended: ghosts whose moment has passed leave, and the
    // rows take the sort's order if a hold kept them from it.
    settle(sort, now) {
      dropGhosts(now);
      if (!deferred) return;
      deferred = false;
      sortKeys(sort);
      orderKey = sort.key + " " + sort.asc;
    },
  };
}
