// Draws the maker's wordmark stroke by stroke, over and over, on every copy
// of it on the page (header and splash). Still when the system asks for
// reduced motion.
(function () {
  "use strict";
  if (window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches) return;
  var LOOP_MS = 6500;
  var marks = document.querySelectorAll("svg.ovlogo");
  Array.prototype.forEach.call(marks, function (svg) {
    var strokes = svg.querySelectorAll(".ovstroke");
    var n = strokes.length;
    Array.prototype.forEach.call(strokes, function (p, i) {
      if (!p.animate) return;
      // A faint copy underneath keeps the mark legible while it redraws.
      var ghost = p.cloneNode(false);
      ghost.removeAttribute("class");
      ghost.setAttribute("opacity", "0.3");
      p.parentNode.insertBefore(ghost, p);
      p.style.strokeDasharray = "100 100";
      // Each stroke redraws in turn during the first third of the loop, then
      // the whole mark holds, dims briefly and comes back for the next loop.
      var start = (i / n) * 0.22;
      var end = start + 0.1;
      p.animate([
        { strokeDashoffset: 100, opacity: 1, offset: 0 },
        { strokeDashoffset: 100, opacity: 1, offset: start },
        { strokeDashoffset: 0, opacity: 1, offset: end },
        { strokeDashoffset: 0, opacity: 1, offset: 0.88 },
        { strokeDashoffset: 0, opacity: 0.35, offset: 0.97 },
        { strokeDashoffset: 100, opacity: 0.35, offset: 1 }
      ], { duration: LOOP_MS, iterations: Infinity, easing: "ease-in-out" });
    });
  });
})();
