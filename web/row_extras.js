// What the other parts of the page add to each row of the ports table. The
// table reads these lists at every render, so a part registers once, at
// load, and never reaches into the table's markup.

// Functions (row) => [{ label, title, run() }]: actions offered for the row,
// as buttons or menu entries.
export const rowActions = [];

// Functions (row) => HTML text: badges shown beside the row's program.
export const rowBadges = [];

// { id, label, passes(row) }: filters the user can switch on beside the
// table's own; a row is shown only when every switched-on filter passes it.
export const rowFilters = [];
