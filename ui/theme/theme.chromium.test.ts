// @vitest-environment node
// The style sheet in a real browser: responsive rules, reduced motion, the
// hover recolouring of menu icons and the font files, in Debian's Chromium.
import { readFileSync } from "node:fs";
import { dirname, extname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const here = dirname(fileURLToPath(import.meta.url));
const ORIGIN = "http://theme.test";
const TYPES: Record<string, string> = {
  ".css": "text/css",
  ".html": "text/html",
  ".ttf": "font/ttf",
  ".woff2": "font/woff2",
};

const FIXTURE = `<!doctype html><html lang="en"><head><link rel="stylesheet" href="theme.css"></head><body>
<div id="root">
  <button class="btn btn-primary" id="primary" disabled>Install</button>
  <div class="welcome"><div class="welcome-panel" id="panel"></div><div class="welcome-body"></div></div>
  <div class="wizard-body" id="wizard"><ol class="stepper" id="stepper"></ol><div class="wizard-content"></div></div>
  <div class="progress-track"><div class="progress-fill indeterminate" id="band" style="width: 10%"></div></div>
  <svg class="spinner" id="spinner" width="18" height="18"></svg>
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
    expect(await style("#primary", "background-color")).toBe("rgb(40, 108, 229)");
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
      return list.map((face) => `${face.family.replace(/"/g, "")}/${face.weight}:${face.status}`);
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
        "Tarin/600",
        "Tarin/700",
      ].map((face) => `${face}:loaded`),
    );
  });
});
