// What frames every tab: the tab bar, the theme, the banner, the version
// line and the window's title.
import { byId, setText, setClass } from "./dom.js";
import { isRefused, NO_KEY } from "./net.js";

function showTheme(theme) {
  document.documentElement.setAttribute("data-theme", theme);
  byId("themeBtn").innerHTML = theme === "dark" ? "&#9790; Dark" : "&#9728; Light";
}

// An empty message hides the banner.
function showBanner(msg) {
  const banner = byId("banner");
  setText(banner, msg);
  setClass(banner, "hidden", !msg);
}

export function createShell(store) {
  store.subscribe((changed) => {
    if (changed.has("record") || changed.has("theme")) showTheme(store.settings().theme);
    if (changed.has("snapshot")) {
      const error = store.snapshot().error;
      showBanner(isRefused() ? NO_KEY : error ? "Could not read the port list: " + error : "");
    }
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
  // again here.
  const badge = byId("alertCount");
  const showTitle = () => {
    const n = badge.classList.contains("hidden") ? 0 : Number(badge.textContent) || 0;
    const title = n > 0 ? "(" + n + ") Kelvorn" : "Kelvorn";
    if (document.title !== title) document.title = title;
  };
  new MutationObserver(showTitle).observe(badge, { childList: true, characterData: true, subtree: true, attributes: true });
  showTitle();

  return {
    showBanner,
    showVersion(info) {
      byId("ver").textContent = "Kelvorn v" + info.version + "  \u00b7  " + info.host;
    },
    openTab(name) {
      const tab = document.querySelector('.tab[data-tab="' + name + '"]');
      if (tab) tab.click();
    },
  };
}
