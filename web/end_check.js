// After "End process": does the port stay free, or did a watcher start the
// program again? Told from the first snapshot of a scan that began after
// the end, so a scan already under way at the click never answers.
import { ownerName } from "./cells.js";

// A snapshot's scan start, in Unix seconds: lastScan (whole seconds, cut
// down) less the scan's duration, so never later than the real start.
function scanStart(snap) {
  return Number(snap.lastScan) - (Number(snap.scanMs) || 0) / 1000;
}

function ownerWords(r) {
  return ownerName(r) + " (PID " + r.pid + ")" +
    (Number(r.parentPid) > 0 && r.parentName ? ", started by " + r.parentName + " (PID " + r.parentPid + ")" : "");
}

// end: { proto, port, pid, at (Unix seconds of the click) }. Returns the
// toast's text, or "" while the snapshot cannot tell yet (a scan from
// before the end, or one that still sees the ended process).
export function endVerdict(snap, end) {
  if (!snap || !(Number(snap.lastScan) > 0) || scanStart(snap) < end.at) return "";
  const holders = ((snap && snap.rows) || []).filter((r) => r.proto === end.proto && Number(r.port) === end.port);
  const other = holders.find((r) => Number(r.pid) !== end.pid);
  if (other) return "Port " + end.port + " is held again by " + ownerWords(other);
  if (holders.length) return "";
  return "Port " + end.port + " is free now";
}

// The End dialog names the parent when it is a program that starts again
// what it started (see restarts.js): parent is "nodemon (PID 4100)" or "".
export function parentSentence(parent) {
  return parent ? " It was started by " + parent + ", which may start it again." : "";
}
