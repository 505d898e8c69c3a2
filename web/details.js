// The details pane: everything known about one row, each value selectable
// with a copy button, and the established connections to the listener,
// read from the server when the pane opens and again with each snapshot
// while it stays open.
import { byId, esc, setText } from "./dom.js";
import { api } from "./net.js";

function connectionRows(list) {
  if (!list.length) return '<p class="hint">No established connections.</p>';
  return '<table class="conns"><thead><tr><th>Remote address</th><th>Remote port</th><th>Reached at</th>' +
    "<th>Client process</th></tr></thead><tbody>" + list.map((c) =>
      "<tr><td>" + esc(c.remoteAddr) + "</td><td>" + esc(c.remotePort) + "</td><td>" + esc(c.localAddr) + "</td><td>" +
      (Number(c.pid) > 0 ? esc(c.process || "(unknown)") + ' <span class="pid">PID ' + esc(c.pid) + "</span>"
        : '<span class="note">another computer, or not readable</span>') + "</td></tr>").join("") + "</tbody></table>";
}

export function createDetails() {
  const pane = {
    key: null,        // the key of the row shown, null while closed
    proto: "",
    port: 0,
    fields: "",       // the fields shown, as JSON
    asking: false,
    askedAt: 0,
    onClosed: () => {},
  };

  // fields: [[label, text]] with the empty ones left out; heading: text.
  function showFields(heading, fields, gone) {
    setText(byId("dtTitle"), heading);
    const id = JSON.stringify([fields, gone]);
    if (id === pane.fields) return;
    pane.fields = id;
    byId("dtGone").classList.toggle("hidden", !gone);
    byId("dtFields").innerHTML = fields.map(([label, text]) =>
      "<dt>" + esc(label) + '</dt><dd><span class="val">' + esc(text) + '</span> <button class="mini copyv" data-copy="' +
      esc(text) + '" title="Copy ' + esc(label.toLowerCase()) + '" aria-label="Copy ' + esc(label.toLowerCase()) +
      '">Copy</button></dd>').join("");
  }

  // Reads the connections again, one request at a time and at most every
  // two seconds.
  function askConnections(force) {
    if (!pane.key || pane.asking) return;
    const now = Date.now();
    if (!force && now - pane.askedAt < 2000) return;
    pane.asking = true;
    pane.askedAt = now;
    const k = pane.key;
    api("/api/connections?proto=" + encodeURIComponent(pane.proto.toLowerCase()) + "&port=" + encodeURIComponent(pane.port))
      .then((res) => {
        if (pane.key !== k) return;
        const list = Array.isArray(res && res.connections) ? res.connections : [];
        setText(byId("dtConnHead"), list.length === 1 ? "1 established connection" : list.length + " established connections");
        const html = connectionRows(list);
        if (byId("dtConns").innerHTML !== html) byId("dtConns").innerHTML = html;
      }, (e) => {
        if (pane.key !== k) return;
        setText(byId("dtConnHead"), "Connections");
        byId("dtConns").innerHTML = '<p class="hint">Could not read the connections: ' + esc(e.message) + "</p>";
      })
      .then(() => { pane.asking = false; });
  }

  // True when the pane was open.
  function close() {
    if (!pane.key) return false;
    pane.key = null;
    pane.fields = "";
    byId("details").classList.add("hidden");
    document.body.classList.remove("with-details");
    pane.onClosed();
    return true;
  }

  byId("dtClose").addEventListener("click", () => { close(); });

  return {
    key: () => pane.key,

    // Opens the pane on a row; r: the row; heading and fields as for
    // showFields.
    open(key, r, heading, fields) {
      const again = pane.key === key;
      pane.key = key;
      pane.proto = r.proto;
      pane.port = r.port;
      if (!again) {
        pane.fields = "";
        setText(byId("dtConnHead"), "Connections");
        byId("dtConns").innerHTML = '<p class="hint">Reading…</p>';
      }
      showFields(heading, fields, false);
      byId("details").classList.remove("hidden");
      document.body.classList.add("with-details");
      askConnections(true);
      byId("dtClose").focus({ preventScroll: true });
    },

    // The row of the open pane in a new snapshot; r null when it has gone.
    update(r, heading, fields) {
      if (!pane.key) return;
      if (!r) {
        byId("dtGone").classList.remove("hidden");
        return;
      }
      showFields(heading, fields, false);
      askConnections(false);
    },

    close,

    // handler(): the pane was closed.
    bindClosed(handler) { pane.onClosed = handler; },
  };
}
