// The rows the ports table holds, by key, in the sort's order. What the
// table shows is kept only to save work on the next render: cells are built
// again only for rows whose fields or badges changed. A row that came, went
// or changed health is marked for a moment; one that went stays that long
// as a ghost (gone: true), struck through and without actions.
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

// badges: functions (row) => markup the other parts of the page show beside
// the row's program, asked at every render.
export function createRowSet(badges) {
  let info = new Map();   // key -> { r, cells, hay, badges, gone }
  let rowsShown = null;   // the rows list the set was built from
  let orderKey = null;    // the sort the current order was made for
  let sortedKeys = [];
  let sortedAt = 0;       // Date.now() of the last sort
  // Rows that came, went or changed health, marked until a time (Date.now()).
  const freshUntil = new Map();
  const goneUntil = new Map();
  const flashUntil = new Map();

  function badgesOf(r) {
    let b = "";
    for (const f of badges) b += f(r) || "";
    return b;
  }

  // Brings the set in step with the snapshot's rows. Returns whether the
  // set of rows changed (a row came or went).
  function refreshRows(all, mark) {
    const now = Date.now();
    const next = new Map();
    const dup = {};
    let changedSet = false;
    for (const r of all) {
      let k = rowKey(r);
      // Two rows under one key keep apart by their place.
      if (next.has(k)) {
        dup[k] = (dup[k] || 1) + 1;
        k += " #" + dup[k];
      }
      const old = info.get(k);
      const b = badges.length ? badgesOf(r) : "";
      if (old && !old.gone && sameRow(old.r, r) && old.badges === b) {
        next.set(k, old);
        continue;
      }
      if (!old || old.gone) {
        changedSet = true;
        goneUntil.delete(k);
        if (mark) freshUntil.set(k, now + MARK_MS);
      } else if (mark && old.r.health !== r.health) {
        flashUntil.set(k, now + MARK_MS);
      }
      next.set(k, { r, cells: rowCells(r, b), hay: searchText(r), badges: b, gone: false });
    }
    // What went stays for a moment, struck through, without actions.
    info.forEach((old, k) => {
      if (next.has(k)) return;
      if (old.gone) {
        if (goneUntil.get(k) > now) next.set(k, old);
        else changedSet = true;
        return;
      }
      changedSet = true;
      if (!mark) return;
      goneUntil.set(k, now + MARK_MS);
      next.set(k, { r: old.r, cells: ghostCells(old.cells), hay: old.hay, badges: old.badges, gone: true });
    });
    info = next;
    return changedSet;
  }

  // Badges come from other parts of the page and may change without the row.
  function refreshBadges() {
    let changed = false;
    info.forEach((old, k) => {
      if (old.gone) return;
      const b = badgesOf(old.r);
      if (b === old.badges) return;
      info.set(k, { ...old, cells: rowCells(old.r, b), badges: b });
      changed = true;
    });
    return changed;
  }

  function sortKeys(sort) {
    const ks = Array.from(info.keys());
    ks.sort((a, b) => compareRows(info.get(a).r, info.get(b).r, sort));
    sortedKeys = ks;
    sortedAt = Date.now();
  }

  return {
    get: (k) => info.get(k),
    has: (k) => info.has(k),
    size: () => info.size,
    // The keys in the order shown.
    keys: () => sortedKeys,
    // A row the user can act on: there, and not a ghost.
    live: (k) => info.has(k) && !info.get(k).gone,

    // all: the snapshot's rows; mark: whether what came, went or changed
    // is news. Returns whether the rows or their order changed.
    update(all, sort, mark) {
      const order = sort.key + " " + sort.asc;
      let changed = false;
      let resort = order !== orderKey;
      if (all !== rowsShown) {
        if (refreshRows(all, mark)) resort = true;
        else if (Date.now() - sortedAt >= RESORT_MS) resort = true;
        rowsShown = all;
        changed = true;
      } else if (badges.length && refreshBadges()) {
        changed = true;
      }
      if (resort) {
        // Rows that have stayed keep their order among themselves only when
        // the user did not ask for another sort.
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

    // Ghosts whose moment has passed leave.
    dropGhosts(now) {
      const before = info.size;
      info.forEach((row, k) => {
        if (row.gone && !(goneUntil.get(k) > now)) info.delete(k);
      });
      if (info.size !== before) sortedKeys = sortedKeys.filter((k) => info.has(k));
    },
  };
}
