// The details pane: everything known about one row, each value selectable
// with a copy button, and the established connections to the listener,
// read from the server when the pane opens and again with each snapshot
// while it stays open.
import { byId, esc, setText } from "./dom.js";
import { api } from "./net.js";

let openKey = null;
let proto = "";
let port = 0;
let shownFields = "";
let asking = false;
let askedAt = 0;

export function key() { return openKey; }

// fields: [[label, text]] with the empty ones left out; heading: text.
function showFields(heading, fields, gone) {
  setText(byId("dtTitle"), heading);
  const id = JSON.stringify([fields, gone]);
  if (id === shownFields) return;
  shownFields = id;
  byId("dtGone").classList.toggle("hidden", !gone);
  byId("dtFields").innerHTML = fields.map(([label, text]) =>
    "<dt>" + esc(label) + '</dt><dd><span class="val">' + esc(text) + '</span> <button class="mini copyv" data-copy="' +
    esc(text) + '" title="Copy ' + esc(label.toLowerCase()) + '" aria-label="Copy ' + esc(label.toLowerCase()) +
    '">Copy</button></dd>').join("");
}

function connectionRows(list) {
  if (!list.length) return '<p class="hint">No established connections.</p>';
  return '<table class="conns"><thead><tr><th>Remote address</th><th>Remote port</th><th>Reached at</th>' +
    "<th>Client process</th></tr></thead><tbody>" + list.map((c) =>
      "<tr><td>" + esc(c.remoteAddr) + "</td><td>" + esc(c.remotePort) + "</td><td>" + esc(c.localAddr) + "</td><td>" +
      (Number(c.pid) > 0 ? esc(c.process || "(unknown)") + ' <span class="pid">PID ' + esc(c.pid) + "</span>"
        : '<span class="note">another computer, or not readable</span>') + "</td></tr>").join("") + "</tbody></table>";
}

// Reads the connections again, one request at a time and at most every
// two seconds.
function askConnections(force) {
  if (!openKey || asking) return;
  const now = Date.now();
  if (!force && now - askedAt < 2000) return;
  asking = true;
  askedAt = now;
  const k = openKey;
  api("/api/connections?proto=" + encodeURIComponent(proto.toLowerCase()) + "&port=" + encodeURIComponent(port))
    .then((res) => {
      if (openKey !== k) return;
      const list = Array.isArray(res && res.connections) ? res.connections : [];
      setText(byId("dtConnHead"), list.length === 1 ? "1 established connection" : list.length + " established connections");
      const html = connectionRows(list);
      if (byId("dtConns").innerHTML !== html) byId("dtConns").innerHTML = html;
    }, (e) => {
      if (openKey !== k) return;
      setText(byId("dtConnHead"), "Connections");
      byId("dtConns").innerHTML = '<p class="hint">Could not read the connections: ' + esc(e.message) + "</p>";
    })
    .then(() => { asking = false; });
}

// Opens the pane on a row; r: the row; heading and fields as for showFields.
export function open(key, r, heading, fields) {
  const again = openKey === key;
  openKey = key;
  proto = r.proto;
  port = r.port;
  if (!again) {
    shownFields = "";
    setText(byId("dtConnHead"), "Connections");
    byId("dtConns").innerHTML = '<p class="hint">Reading…</p>';
  }
  showFields(heading, fields, false);
  byId("details").classList.remove("hidden");
  document.body.classList.add("with-details");
  askConnections(true);
  byId("dtClose").focus({ preventScroll: true });
}

// The row of the open pane in a new snapshot; r null when it has gone.
export function update(r, heading, fields) {
  if (!openKey) return;
  if (!r) {
    byId("dtGone").classList.remove("hidden");
    return;
  }
  showFields(heading, fields, false);
  askConnections(false);
}

let onClosed = () => {};
export function bindClosed(handler) { onClosed = handler; }

// True when the pane was open.
export function close() {
  if (!openKey) return false;
  openKey = null;
  shownFields = "";
  byId("details").classList.add("hidden");
  document.body.classList.remove("with-details");
  onClosed();
  return true;
}

byId("dtClose").addEventListener("click", () => { close(); });
