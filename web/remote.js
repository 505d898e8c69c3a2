// The "Another computer" tab: the form, the progress heading and the
// results of one scan.
import { byId, esc, KeyedList, toast } from "./dom.js";
import { healthCell, serviceCell, linkCell } from "./cells.js";

// The size of the list the server scans when the ports field is blank;
// the build writes it here from the program's own list.
const DEFAULT_PORT_COUNT = @DEFAULT_PORT_COUNT@;

// The number of distinct ports a ports field asks for, or null when the
// server will have to judge the text; blank means the common ports.
function portsAsked(text) {
  const t = String(text).trim();
  if (!t) return DEFAULT_PORT_COUNT;
  const seen = new Set();
  for (const part of t.split(/[\s,]+/)) {
    if (!part) continue;
    const m = /^(\d+)(?:-(\d+))?$/.exec(part);
    if (!m) return null;
    const a = Number(m[1]), b = m[2] ? Number(m[2]) : a;
    if (a < 1 || b > 65535 || a > b) return null;
    for (let p = a; p <= b; p++) seen.add(p);
  }
  return seen.size;
}

function lanCells(r) {
  const note = r.note ? '<div class="note">' + esc(r.note) + "</div>" : "";
  return [healthCell(r.health), esc(r.port), serviceCell(r), esc(r.title) + note,
          esc(r.latencyMs) + " ms", linkCell(r.url)];
}

// The result block belongs to one host: a new scan clears the old one, and
// its heading names the host and the time, the progress, or the error.
function lanHeading(text, err) {
  const head = byId("lanHead");
  head.textContent = text;
  head.classList.toggle("err", !!err);
  head.classList.remove("hidden");
  byId("lanNone").classList.add("hidden");
}

// scan(host, ports) returns the promise of the server's reply
// ({ host, scanned, rows }); the form shows progress until it settles.
export function createRemote({ store, scan }) {
  const lanTable = new KeyedList(document.querySelector("#lanTbl tbody"), "tr", "td",
                                 ["", "port", "", "title", "lat", "link"]);
  let ticker = null;

  store.subscribe((changed) => {
    const host = changed.has("record") && store.settings().lastLanHost;
    if (host) byId("lanHost").value = host;
  });

  byId("lanBtn").addEventListener("click", () => {
    const btn = byId("lanBtn");
    const status = byId("lanStatus");
    const host = byId("lanHost").value.trim();
    if (!host) {
      toast("Enter a computer name or IP address", true);
      return;
    }
    btn.disabled = true;
    status.textContent = "Scanning " + host + "...";
    lanTable.sync([]);
    byId("lanWrap").classList.add("hidden");
    const asked = portsAsked(byId("lanPorts").value);
    const began = Date.now();
    const progress = () => {
      const sec = Math.floor((Date.now() - began) / 1000);
      lanHeading(host + " \u00b7 scanning, " + sec + " s" +
                 (asked === null ? "" : " \u00b7 " + asked + (asked === 1 ? " port" : " ports") + " asked"));
    };
    progress();
    clearInterval(ticker);
    ticker = setInterval(progress, 1000);
    scan(host, byId("lanPorts").value).then((res) => {
      // The server has just recorded this host as the last one scanned;
      // the page's copy keeps in step so the next save does not undo it.
      if (typeof res.host === "string" && res.host) store.setSettings({ lastLanHost: res.host }, { save: false });
      return res;
    }).then((res) => {
      const rows = res.rows;
      if (rows !== null && rows !== undefined) {
        status.textContent = rows.length + " of " + res.scanned + " ports answered on " + res.host + ".";
      } else {
        status.textContent = "No ports answered on " + res.host + " (" + res.scanned + " checked).";
      }
      clearInterval(ticker);
      lanHeading(res.host + " \u00b7 scanned at " + new Date().toLocaleTimeString());
      let n = 0;
      lanTable.sync((rows || []).map((r) => ({ key: String(n++), cls: "", cells: lanCells(r) })));
      byId("lanWrap").classList.toggle("hidden", !n);
    }, (e) => {
      clearInterval(ticker);
      status.textContent = "";
      lanHeading(e.message, true);
    }).then(() => {
      btn.disabled = false;
    });
  });

  // Enter in either field scans, as the button does.
  ["lanHost", "lanPorts"].forEach((id) => {
    byId(id).addEventListener("keydown", (ev) => {
      if (ev.key === "Enter" && !byId("lanBtn").disabled) {
        ev.preventDefault();
        byId("lanBtn").click();
      }
    });
  });
}
