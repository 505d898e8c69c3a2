// Tooltips of the ports table's cells that their ellipsis cuts short: the
// cell's whole text, line by line. Parts with a tooltip of their own (path,
// command line, badges, the working folder) keep theirs, being nearer to
// the pointer. Worked out when the pointer comes over a cell, so cells that
// are never pointed at cost nothing.
const cut = (el) => el.scrollWidth > el.clientWidth + 1;

export function bindCellTips(body) {
  body.addEventListener("mouseover", (ev) => {
    const td = ev.target && ev.target.closest ? ev.target.closest("td") : null;
    if (!td || !body.contains(td) || td.classList.contains("act")) return;
    const whole = cut(td) || Array.prototype.some.call(td.querySelectorAll("div, span"), cut)
      ? td.innerText.replace(/[ \t]*\n[ \t\n]*/g, "\n").trim() : "";
    if (whole && td.title !== whole) td.title = whole;
    else if (!whole && td.hasAttribute("title")) td.removeAttribute("title");
  });
}
