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
      p.style.strokeDasharray = "100 100";
      // Each stroke draws in turn during the first half of the loop, holds,
      // then fades back so the next loop starts from an empty mark.
      var start = 0.04 + (i / n) * 0.4;
      var end = start + 0.16;
      p.animate([
        { strokeDashoffset: 100, opacity: 1, offset: 0 },
        { strokeDashoffset: 100, opacity: 1, offset: start },
        { strokeDashoffset: 0, opacity: 1, offset: end },
        { strokeDashoffset: 0, opacity: 1, offset: 0.86 },
        { strokeDashoffset: 0, opacity: 0.25, offset: 0.96 },
        { strokeDashoffset: 100, opacity: 0.25, offset: 1 }
      ], { duration: LOOP_MS, iterations: Infinity, easing: "ease-in-out" });
    });
  });
})();
