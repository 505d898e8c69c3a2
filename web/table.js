// This computer's ports table: the counters above it, its rows laid out in
// the sort's order with their marks, filtered, the sort headings, a row
// shown on request, and the selected row's keys, menu and details. It
// renders from the store: the snapshot it shows (held while paused), the
// sort and the settings that filter or mark the rows.
import { byId, KeyedList, setClass } from "./dom.js";
import { showCounters } from "./counters.js";
import { createRowSet } from "./table_rows.js";
import { createFilters } from "./filters.js";
import { createRowActions } from "./row_actions.js";
import { createTableKeys } from "./table_keys.js";
import { createHold } from "./table_hold.js";
import { bindCellTips } from "./cell_tips.js";

const CELL_CLASSES = ["", "port", "", "proc", "", "title", "lat", "link", "act noprint"];

// With only the keyboard focus in the table, the rows hold still this long
// after a change, as long as a row that came or went stays marked.
const FOCUS_HOLD_MS = 4000;

// What the table is rendered again for: the settings record coming in, the
// snapshot it shows, a newer one while paused (the open details read their
// connections again), the sort, the settings that filter the rows or mark
// them, and Kelvorn's own process ID (its row offers no End).
const RENDER_ON = ["record", "snapshot", "shown", "sort", "hideSystem", "webOnly", "showUdp", "rules", "baseline", "info"];

// actions, badges, filters: what the other parts of the page add to each
// row (see row_actions.js, table_rows.js, filters.js). columns: the column
// layout; details, menu, endDialog: the details pane, the row menu and the
// End dialog; act(body): asks the server to act; scan(): scans as the
// toolbar's button does; closeOther(): closes what else Escape closes
// (true when something was open).
export function createTable({ store, actions, badges, filters, columns, details, menu, endDialog, act, scan, closeOther }) {
  const body = document.querySelector("#tbl tbody");
  const area = document.querySelector("#tab-local .tablewrap");
  const list = new KeyedList(body, "tr", "td", CELL_CLASSES);
  bindCellTips(body);
  const rows = createRowSet(badges, () => Number(store.info().pid) || 0);
  const view = createFilters({ store, extra: filters, onChange: render });
  const rowActions = createRowActions({
    rows, element: (k) => list.element(k), actions, details, menu, act, askEnd: endDialog.ask,
  });
  const keys = createTableKeys({
    store, list,
    selectable: rows.live,
    onOpen: rowActions.showDetails,
    onEnd: rowActions.end,
    onMenu: rowActions.openMenu,
    rowText: rowActions.text,
    onScan: scan,
    onPause: store.togglePause,
    // Escape closes the innermost of what is open: the dialog, a menu, the
    // details, then the rest.
    onEscape: () => endDialog.cancel() || menu.close() || columns.closeMenu() || details.close() || closeOther(),
    dialogOpen: endDialog.isOpen,
  });
  let shownSnap = null;   // the snapshot of the last render
  let markTimer = null;
  let jumpTimer = null;
  let settleTimer = null;
  const hold = createHold({ area, body, onRelease: () => { settle(); } });

  // The last row in view, below which rows that arrive while the order
  // holds still are put (null when none is in view).
  function lastInView() {
    const bottom = area.getBoundingClientRect().bottom;
    let last = null;
    for (let tr = body.firstElementChild; tr; tr = tr.nextElementSibling) {
      if (tr.hidden) continue;
      if (tr.getBoundingClientRect().top >= bottom) break;
      last = list.keyOf(tr);
    }
    return last === undefined ? null : last;
  }

  function holdNow() {
    const state = hold.state();
    return state ? { pointer: state === "pointer", below: lastInView } : null;
  }

  // The rows may move now: those that went and whose moment has passed
  // leave, and if a hold kept the rest from the sort's order, they take it.
  function settle() {
    clearTimeout(settleTimer);
    settleTimer = null;
    if (shownSnap === null) return;
    rows.settle(store.sort(), Date.now());
    syncTable();
    applyFilter();
    keys.sync();
  }

  // Lays the rows out in order with their marks, and wakes up when the
  // next mark runs out.
  function syncTable() {
    const now = Date.now();
    const soonest = rows.nextMarkEnd(now);
    list.sync(rows.keys().map((k) => ({ key: k, cls: rows.classOf(k, now), cells: rows.get(k).cells })));
    clearTimeout(markTimer);
    if (soonest < Infinity) markTimer = setTimeout(marksRunOut, soonest - now + 20);
  }

  // Rows that went stay while the pointer is over the table; with only the
  // keyboard focus in it, the order settles when the marks run out.
  function marksRunOut() {
    if (shownSnap === null) return;
    if (hold.state() === "pointer") syncTable();
    else settle();
  }

  // Filtering hides and shows rows; it never builds them again.
  function applyFilter() {
    const passes = view.test();
    let shownCount = 0;
    for (const k of rows.keys()) {
      const on = passes(rows.get(k), k);
      if (on) shownCount++;
      const el = list.element(k);
      if (el.hidden === on) el.hidden = !on;
    }
    setClass(byId("empty"), "hidden", shownCount > 0);
  }

  // The selected row leaves: the selection goes to the row shown after it,
  // or before it at the end.
  function neighbour(k) {
    const order = rows.keys();
    const at = order.indexOf(k);
    const ok = (x) => rows.live(x) && !list.element(x).hidden;
    for (let i = at + 1; i < order.length; i++) if (ok(order[i])) return order[i];
    for (let i = at - 1; i >= 0; i--) if (ok(order[i])) return order[i];
    return null;
  }

  function showSort(sort) {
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

  function render() {
    // Which rows show, and what the counters count, depends on the saved
    // filters: nothing is shown before the settings record is in.
    if (!store.ready()) return;
    const snap = store.shown();
    const settings = store.settings();
    const sort = store.sort();
    // Nothing is marked as come or gone on the first rows shown, nor when
    // the table was empty (a full table appearing is no news).
    const first = shownSnap === null || !(shownSnap && shownSnap.lastScan > 0) || rows.size() === 0;
    shownSnap = snap;
    showCounters(snap, settings);
    view.showExtra();
    const held = first ? null : holdNow();
    if (rows.update((snap && snap.rows) || [], sort, !first, held)) {
      if (held && !held.pointer && rows.deferred() && settleTimer === null) settleTimer = setTimeout(settle, FOCUS_HOLD_MS);
      syncTable();
      columns.fitAddresses(rows.keys().map((k) => rows.get(k).cells[2]));
    }
    applyFilter();
    const sel = store.selected();
    if (sel !== null && !rows.live(sel)) keys.leaving(sel, neighbour(sel));
    keys.sync();
    rowActions.refreshDetails();
    showSort(sort);
  }

  store.subscribe((changed) => {
    if (RENDER_ON.some((name) => changed.has(name))) render();
  });

  document.addEventListener("click", (ev) => {
    const th = ev.target && ev.target.closest ? ev.target.closest("th[data-sort]") : null;
    if (th) store.sortBy(th.getAttribute("data-sort"));
  });

  // Closing the details gives the focus back to the selected row, or to the
  // first row shown when a filter has hidden it since.
  details.bindClosed(() => {
    const k = store.selected();
    if (k !== null && rows.live(k) && !list.element(k).hidden) keys.select(k, true);
    else keys.toTable();
  });

  const endButtonOf = (proto, port, pid) => {
    const k = rows.keyOf(String(proto).toUpperCase(), port, pid);
    return k === null ? null : list.element(k).querySelector("button[data-kill]");
  };

  return {
    // Whether the row of a protocol, port and process ID offers End.
    canEnd: (proto, port, pid) => endButtonOf(proto, port, pid) !== null,
    // Opens the End dialog of that row; false when it offers none.
    end(proto, port, pid) {
      const b = endButtonOf(proto, port, pid);
      if (b) endDialog.ask(b);
      return b !== null;
    },

    // Shows the row of a protocol, port and process ID, scrolled to and
    // marked for a moment; false when the table has no such row.
    reveal(proto, port, pid) {
      const k = rows.keyOf(String(proto).toUpperCase(), port, pid);
      if (k === null) return false;
      view.pin(k);
      if (shownSnap !== null) applyFilter();
      const el = list.element(k);
      document.querySelectorAll("#tbl tr.jumped").forEach((tr) => { tr.classList.remove("jumped"); });
      el.classList.add("jumped");
      keys.select(k, false);
      el.scrollIntoView({ block: "center" });
      el.focus({ preventScroll: true });
      clearTimeout(jumpTimer);
      jumpTimer = setTimeout(() => { el.classList.remove("jumped"); }, 2500);
      return true;
    },
  };
}
