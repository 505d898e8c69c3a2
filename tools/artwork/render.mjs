// Renders the page's pictures from the vector sources beside this script:
// icon.svg -> web/icon.png (256 x 256), and for N = 1..5 backdropN.svg under
// front.svg (with the icon laid into its slot) -> web/splashN_nologo.png
// (620 x 340). The credit line carries the version of the CMake project, the
// one place it is written. Uses Debian's chromium through the web tests'
// playwright-core.
//
//   node tools/artwork/render.mjs        (after tests/web/run.sh has installed it)
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "..", "..");
const require = createRequire(join(root, "tests", "web", "package.json"));
const { chromium } = require("playwright-core");

const read = (name) => readFileSync(join(here, name), "utf8");
const version = /project\(kelvorn VERSION (\d+\.\d+\.\d+)/.exec(
  readFileSync(join(root, "CMakeLists.txt"), "utf8"))[1];
const body = (svg) => svg.replace(/^[\s\S]*?<svg[^>]*>/, "").replace(/<\/svg>\s*$/, "");

function page(w, h, layers) {
  const stack = layers
    .map((svg) => `<div style="position:absolute;inset:0">${svg}</div>`)
    .join("");
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><style>
    html,body{margin:0;background:transparent}
    #art{position:relative;width:${w}px;height:${h}px;overflow:hidden}
    #art svg{display:block}</style></head><body><div id="art">${stack}</div></body></html>`;
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const ctx = await browser.newContext({ deviceScaleFactor: 1 });
  const pg = await ctx.newPage();
  async function shoot(html, w, h, out, transparent) {
    await pg.setViewportSize({ width: w, height: h });
    await pg.setContent(html);
    await pg.locator("#art").screenshot({ path: join(root, "web", out), omitBackground: transparent });
    console.log("wrote web/" + out);
  }

  const icon = read("icon.svg");
  await shoot(page(256, 256, [icon]), 256, 256, "icon.png", true);

  // The icon goes into the foreground's slot as a nested picture of its own
  // size, scaled by the slot's transform.
  const front = read("front.svg").replace("@VERSION@", version).replace(
    '<g id="icon-slot" transform="translate(36 118) scale(0.375)"></g>',
    `<g id="icon-slot" transform="translate(36 118) scale(0.375)">${body(icon)}</g>`);
  for (let n = 1; n <= 5; n++) {
    await shoot(page(620, 340, [read(`backdrop${n}.svg`), front]), 620, 340,
                `splash${n}_nologo.png`, false);
  }
} finally {
  await browser.close();
}
