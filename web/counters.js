// The cards above the ports table: listening ports, web apps, healthy and
// unhealthy TCP ports (system ports left out when they are hidden), and the
// time and length of the last scan.
import { byId, setText } from "./dom.js";

// snap: the snapshot the table shows; settings: the saved filters.
export function showCounters(snap, settings) {
  const all = (snap && snap.rows) || [];
  const tcp = all.filter((r) => r.proto === "TCP" && !(settings.hideSystem && r.system));
  setText(byId("cTotal"), all.length);
  setText(byId("cWeb"), all.filter((r) => !!r.url).length);
  setText(byId("cOk"), tcp.filter((r) => r.health === "ok").length);
  setText(byId("cBad"), tcp.filter((r) => r.health === "slow" || r.health === "warn" || r.health === "down").length);
  let last = "-";
  let day = "";
  if (snap.lastScan > 0) {
    const when = new Date(snap.lastScan * 1000);
    last = when.toLocaleTimeString() + " (" + snap.scanMs + " ms)";
    day = when.toLocaleDateString();
  } else if (snap.scanning) {
    last = "Scanning...";
  }
  setText(byId("cLast"), last);
  // A printed page carries the date as well.
  if (byId("cLast").getAttribute("data-date") !== day) byId("cLast").setAttribute("data-date", day);
}
