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

const CELL_CLASSES = ["", "port", "", "proc", "", "title", "lat", "link", "act noprint"];

// What the table is rendered again for: the snapshot it shows, a newer one
// while paused (the open details read their connections again), the sort,
// and the settings that filter the rows or mark them.
const RENDER_ON = ["snapshot", "shown", "sort", "hideSystem", "webOnly", "showUdp", "rules", "baseline"];

// actions, badges, filters: what the other parts of the page add to each
// row (see row_actions.js, table_rows.js, filters.js). columns: the column
// layout; details, menu, endDialog: the details pane, the row menu and the
// End dialog; act(body): asks the server to act; scan(): scans as the
// toolbar's button does.
export function createTable({ store, actions, badges, filters, columns, details, menu, endDialog, act, scan }) {
  const list = new KeyedList(document.querySelector("#tbl tbody"), "tr", "td", CELL_CLASSES);
  const rows = createRowSet(badges);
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
    // details.
    onEscape: () => endDialog.cancel() || menu.close() || columns.closeMenu() || details.close(),
    dialogOpen: endDialog.isOpen,
  });
  let shownSnap = null;   // the snapshot of the last render
  let markTimer = null;
  let jumpTimer = null;

  // Lays the rows out in order with their marks, and wakes up when the
  // next mark runs out.
  function syncTable() {
    const now = Date.now();
    const soonest = rows.nextMarkEnd(now);
    list.sync(rows.keys().map((k) => ({ key: k, cls: rows.classOf(k, now), cells: rows.get(k).cells })));
    clearTimeout(markTimer);
    if (soonest < Infinity) markTimer = setTimeout(marksRunOut, soonest - now + 20);
  }

  function marksRunOut() {
    if (shownSnap === null) return;
    rows.dropGhosts(Date.now());
    syncTable();
    applyFilter();
    keys.sync();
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
    const snap = store.shown();
    const settings = store.settings();
    const sort = store.sort();
    // Nothing is marked as come or gone on the first rows shown, nor when
    // the table was empty (a full table appearing is no news).
    const first = shownSnap === null || !(shownSnap && shownSnap.lastScan > 0) || rows.size() === 0;
    shownSnap = snap;
    showCounters(snap, settings);
    view.showExtra();
    if (rows.update((snap && snap.rows) || [], sort, !first)) {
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

  return {
    // Shows the row of a protocol, port and process ID, scrolled to and
    // marked for a moment; false when the table has no such row.
    reveal(proto, port, pid) {
      const k = String(proto).toUpperCase() + " " + port + " " + pid;
      if (!rows.live(k)) return false;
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
