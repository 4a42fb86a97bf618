// @vitest-environment node
// The style sheet in a real browser: responsive rules, reduced motion, the
// hover recolouring of menu icons and the font files, in Debian's Chromium.
import { readFileSync } from "node:fs";
import { dirname, extname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ta } from "../i18n/ta";

const here = dirname(fileURLToPath(import.meta.url));
const ORIGIN = "http://theme.test";
const TYPES: Record<string, string> = {
  ".css": "text/css",
  ".html": "text/html",
  ".ttf": "font/ttf",
  ".woff2": "font/woff2",
};

const FIXTURE = `<!doctype html><html lang="en"><head><meta charset="utf-8"><link rel="stylesheet" href="theme.css"></head><body>
<div id="root">
  <button class="btn btn-primary" id="primary" disabled>Install</button>
  <div class="welcome"><div class="welcome-panel" id="panel"></div><div class="welcome-body"></div></div>
  <div class="wizard-body" id="wizard"><ol class="stepper" id="stepper"></ol><div class="wizard-content"></div></div>
  <div class="progress-track"><div class="progress-fill indeterminate" id="band" style="width: 10%"></div></div>
  <svg class="spinner" id="spinner" width="18" height="18"></svg>
  <div id="heights">
    <button class="btn">Install</button><button class="btn" lang="ta">நிறுவு</button>
    <button class="btn btn-lg">Start</button><button class="btn btn-lg" lang="ta">தொடங்கு</button>
    <button class="kebab-item">Open in Browser</button><button class="kebab-item" lang="ta">உலாவியில் திற</button>
    <button class="link">User Guide</button><button class="link" lang="ta">பயனர் வழிகாட்டி</button>
  </div>
  <span class="checkbox" id="unchecked"></span>
  <div class="kebab-menu" style="position: fixed; top: 300px; left: 10px; width: 200px">
    <button class="kebab-item" id="plain"><span class="kebab-item-icon"><svg id="plain-icon" style="fill: var(--iconClr)"></svg></span>Open in Browser</button>
    <button class="kebab-item sep btn-red" id="red"><span class="kebab-item-icon"><svg id="red-icon" style="fill: var(--iconClr)"></svg></span>Uninstall</button>
  </div>
</div></body></html>`;

let browser: Browser;
let page: Page;

async function style(selector: string, property: string): Promise<string> {
  return page.$eval(selector, (el, name) => getComputedStyle(el).getPropertyValue(name), property);
}

beforeAll(async () => {
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
  page = await browser.newPage({ viewport: { width: 1000, height: 680 } });
  await page.route(`${ORIGIN}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    if (path === "/") return route.fulfill({ contentType: "text/html", body: FIXTURE });
    return route.fulfill({ contentType: TYPES[extname(path)] ?? "application/octet-stream", body: readFileSync(resolve(here, `.${path}`)) });
  });
  await page.goto(`${ORIGIN}/`);
}, 30_000);

afterAll(async () => {
  await browser?.close();
});

describe("style sheet in Chromium", () => {
  it("keeps a disabled primary button blue at half opacity", async () => {
    expect(await style("#primary", "background-color")).toBe("rgb(37, 102, 226)");
    expect(await style("#primary", "opacity")).toBe("0.5");
  });

  it("stays light when the system asks for a dark scheme", async () => {
    await page.emulateMedia({ colorScheme: "dark" });
    expect(await style("body", "background-color")).toBe("rgb(255, 255, 255)");
    expect(await style("body", "color")).toBe("rgb(0, 0, 0)");
    await page.emulateMedia({ colorScheme: "light" });
  });

  it.each([
    [620, "none", "row"],
    [621, "grid", "row"],
    [640, "grid", "row"],
    [641, "grid", "column"],
  ])("at %i px wide: welcome picture panel %s, step list as a %s", async (width, panel, steps) => {
    await page.setViewportSize({ width, height: 680 });
    expect(await style("#panel", "display")).toBe(panel);
    expect(await style("#stepper", "flex-direction")).toBe(steps);
    const columns = (await style("#wizard", "grid-template-columns")).split(" ");
    expect(columns).toHaveLength(steps === "row" ? 1 : 2);
  });

  it("slides the indeterminate band whatever width the view sets, and stills it for reduced motion", async () => {
    await page.setViewportSize({ width: 1000, height: 680 });
    const track = await page.$eval(".progress-track", (el) => el.getBoundingClientRect().width);
    expect(await page.$eval("#band", (el) => el.getBoundingClientRect().width)).toBeCloseTo(track * 0.4, 0);
    expect(await style("#spinner", "animation-duration")).toBe("0.8s");

    await page.emulateMedia({ reducedMotion: "reduce" });
    for (const selector of ["#spinner", "#band"]) {
      expect(parseFloat(await style(selector, "animation-duration"))).toBeLessThan(0.001);
    }
    expect(parseFloat(await style("#primary", "transition-duration"))).toBeLessThan(0.001);
    // Still means still: two frames apart, the spinner is at the same angle.
    const angle = () => style("#spinner", "transform");
    const first = await angle();
    await page.waitForTimeout(100);
    expect(await angle()).toBe(first);
    await page.emulateMedia({ reducedMotion: "no-preference" });
  });

  it("recolours a menu item's icon with its label on hover, dark red for the destructive item", async () => {
    expect(await style("#plain-icon", "fill")).toBe("rgb(73, 73, 73)");
    await page.hover("#plain");
    expect(await style("#plain-icon", "fill")).toBe("rgb(36, 96, 204)");
    expect(await style("#plain", "color")).toBe("rgb(36, 96, 204)");
    await page.hover("#red");
    expect(await style("#red-icon", "fill")).toBe("rgb(167, 46, 33)");
    expect(await style("#red", "color")).toBe("rgb(167, 46, 33)");
    expect(await style("#red", "background-color")).toBe("rgb(250, 236, 234)");
  });

  it("loads every declared font face from its files", async () => {
    const faces = await page.evaluate(async () => {
      const list = [...document.fonts];
      await Promise.all(list.map((face) => face.load().catch(() => undefined)));
      const range = (face: FontFace) => (face.unicodeRange === "U+0-10FFFF" ? "" : ` ${face.unicodeRange}`);
      return list.map((face) => `${face.family.replace(/"/g, "")}/${face.weight}${range(face)}:${face.status}`);
    });
    expect(faces.sort()).toEqual(
      [
        "Arimo/400",
        "Arimo/700",
        "Kelo_Tarin_Medium/400",
        "Kelo_Tarin_Regular/400",
        "Roboto/400",
        "Roboto/700",
        "Tarin/400",
        "Tarin/400 U+B80-BFF",
        "Tarin/600",
        "Tarin/600 U+B80-BFF",
        "Tarin/700",
        "Tarin/700 U+B80-BFF",
      ]
        .map((face) => `${face}:loaded`)
        .sort(),
    );
  });

  it("keeps buttons, menu items and link buttons as high in Tamil as in English", async () => {
    await page.evaluate(() => document.fonts.ready);
    const heights = await page.$$eval("#heights button", (buttons) =>
      buttons.map((button) => `${button.className}: ${button.getBoundingClientRect().height}`),
    );
    expect(heights).toEqual([
      "btn: 33", "btn: 33",
      "btn btn-lg: 43", "btn btn-lg: 43",
      "kebab-item: 35", "kebab-item: 35",
      "link: 20", "link: 20",
    ]); // fmt: skip
  });

  it("outlines an unchecked checkbox at 3:1 or more against white", async () => {
    const colour = await style("#unchecked", "border-top-color");
    const [r = 0, g = 0, b = 0] = (colour.match(/\d+/g) ?? []).map(Number);
    const linear = (c: number) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
    const luminance = 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    expect(1.05 / (luminance + 0.05)).toBeGreaterThanOrEqual(3);
  });

  // Every Tamil word of the catalogue, drawn in the page's Tamil faces and in
  // Debian's full Noto Sans Tamil: the same advance means the subset kept every
  // glyph and substitution the words need, the same ink box every mark's place
  // (to a pixel: the full face is hinted, the subset not).
  it.each([400, 700])("draws every Tamil word at weight %i as the full Noto Sans Tamil does", async (weight) => {
    const words = [...new Set(Object.values(ta).join(" ").match(/[\u0B80-\u0BFF]+/g))];
    const worst = await page.evaluate(
      async ({ words, weight }) => {
        await document.fonts.load(`${weight} 24px Tarin`, words.join(" "));
        const context = document.createElement("canvas").getContext("2d") as CanvasRenderingContext2D;
        const measure = (family: string, word: string) => {
          context.font = `${weight} 24px ${family}`;
          const m = context.measureText(word);
          return [m.width, m.actualBoundingBoxLeft, m.actualBoundingBoxRight, m.actualBoundingBoxAscent, m.actualBoundingBoxDescent];
        };
        let advance = 0;
        let ink = 0;
        for (const word of words) {
          const [ours = 0, ...oursInk] = measure("Tarin", word);
          const [full = 0, ...fullInk] = measure('"Noto Sans Tamil"', word);
          advance = Math.max(advance, Math.abs(ours - full));
          ink = Math.max(ink, ...oursInk.map((value, i) => Math.abs(value - (fullInk[i] ?? 0))));
        }
        return { advance, ink };
      },
      { words, weight },
    );
    expect(worst.advance).toBeLessThan(0.01);
    expect(worst.ink).toBeLessThanOrEqual(1);
  });
});
