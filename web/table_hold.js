// Whether the ports table's rows must hold still: while the pointer is over
// the table, a click aimed at one row must not land on the next because a
// row above it came or went; while a row has the keyboard focus, the rows
// around it hold still as long as their marks last (see table_rows.js).

// area: the element around the table (its header and rows); body: the
// rows' parent; onRelease(): the pointer left the table, or the focus left
// the rows while the pointer was elsewhere.
export function createHold({ area, body, onRelease }) {
  let pointer = false;
  let timer = null;

  const focused = () => body.contains(document.activeElement);

  // Told after the events of the moment have run: a row moved in the list
  // loses the focus for an instant and gets it back.
  function releaseSoon() {
    clearTimeout(timer);
    timer = setTimeout(() => { if (!pointer && !focused()) onRelease(); }, 0);
  }

  area.addEventListener("pointerenter", () => { pointer = true; });
  area.addEventListener("pointerleave", () => {
    if (!pointer) return;
    pointer = false;
    clearTimeout(timer);
    onRelease();
  });
  body.addEventListener("focusout", releaseSoon);

  return {
    // "pointer", "focus" or "" (the rows may move).
    state: () => (pointer ? "pointer" : focused() ? "focus" : ""),
  };
}
