// What frames every tab: the tab bar, the theme, the banner, the version
// line and the window's title.
import { byId, setText, setClass } from "./dom.js";
import { isRefused, NO_KEY } from "./net.js";

function showTheme(theme) {
  document.documentElement.setAttribute("data-theme", theme);
  byId("themeBtn").innerHTML = theme === "dark" ? "&#9790; Dark" : "&#9728; Light";
}

// The settings file could not be read at start: the server kept it aside
// and started with the defaults, which the next save writes over it.
export function settingsProblemText(problem) {
  return "Your saved settings were not used: " + problem + ". Kelvorn runs with its default settings " +
    "until you change one.";
}

export function createShell(store) {
  // The banner's messages, most pressing first; an empty one is left out.
  const banner = { refused: "", list: "", settings: "" };
  let settingsSaved = false;  // a save since the page loaded clears the problem

  function showBanner() {
    const msg = [banner.refused, banner.list, banner.settings].filter((m) => m).join("\n");
    const el = byId("banner");
    setText(el, msg);
    setClass(el, "hidden", !msg);
  }

  store.subscribe((changed) => {
    if (changed.has("record") || changed.has("theme")) showTheme(store.settings().theme);
    if (changed.has("snapshot")) {
      const error = store.snapshot().error;
      banner.list = isRefused() || !error ? "" : "Could not read the port list: " + error;
    }
    if (changed.has("saved")) settingsSaved = true;
    if (changed.has("info") || changed.has("saved")) {
      const problem = String(store.info().settingsProblem || "");
      banner.settings = problem && !settingsSaved ? settingsProblemText(problem) : "";
    }
    if (changed.has("info")) {
      const info = store.info();
      if (info.version) byId("ver").textContent = "Kelvorn v" + info.version + "  \u00b7  " + info.host;
    }
    showBanner();
  });

  // The button turns the theme shown round, which is the saved one once the
  // settings are in.
  byId("themeBtn").addEventListener("click", () => {
    const shown = document.documentElement.getAttribute("data-theme");
    store.setSettings({ theme: shown === "dark" ? "light" : "dark" });
  });

  // Tabs switch panels in the page; nothing is fetched.
  document.addEventListener("click", (ev) => {
    const t = ev.target;
    const el = t && t.closest ? t.closest("[data-tab]") : null;
    if (!el) return;
    const tab = el.getAttribute("data-tab");
    document.querySelectorAll(".tab").forEach((b) => {
      b.classList.toggle("active", b === el);
      b.setAttribute("aria-selected", b === el ? "true" : "false");
    });
    document.querySelectorAll(".panel").forEach((p) => {
      p.classList.toggle("hidden", p.id !== "tab-" + tab);
    });
  });

  // The window's title carries the Alerts badge's number, so a minimised
  // window's task-bar entry shows it; read from the badge, never counted
  // again here. While printing it is the plain name, which the browser
  // puts on the page and in a PDF's title and file name.
  const badge = byId("alertCount");
  let printing = false;
  const showTitle = () => {
    const n = printing || badge.classList.contains("hidden") ? 0 : Number(badge.textContent) || 0;
    const title = n > 0 ? "(" + n + ") Kelvorn" : "Kelvorn";
    if (document.title !== title) document.title = title;
  };
  new MutationObserver(showTitle).observe(badge, { childList: true, characterData: true, subtree: true, attributes: true });
  window.addEventListener("beforeprint", () => { printing = true; showTitle(); });
  window.addEventListener("afterprint", () => { printing = false; showTitle(); });
  showTitle();

  return {
    // The server refused the key: the banner says what to do, and nothing
    // else matters any more.
    refused() {
      banner.refused = NO_KEY;
      banner.list = "";
      showBanner();
    },
    openTab(name) {
      const tab = document.querySelector('.tab[data-tab="' + name + '"]');
      if (tab) tab.click();
    },
  };
}
