// High contrast in Debian's Chromium: with forced colours (Windows' contrast
// themes) the system's colours replace the page's, and every state must still
// show. Read from screenshots, pixel by pixel: a progress bar's fill against its
// track, a failed and a stopped bar against a running one, the chosen language,
// the current and finished wizard steps, a ticked checkbox, a selected card
// and the focus ring. Each screen is kept in ui/test-output for review.
import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { en } from "../i18n/en";
import { flowsOfThisFile } from "./flows";

const flows = flowsOfThisFile("checked");

type Rgb = [number, number, number];

/** The colour of the screenshot's pixel at a point of the page. */
async function colourAt(page: Page, x: number, y: number): Promise<Rgb> {
  const shot = (await page.screenshot({ clip: { x: Math.round(x), y: Math.round(y), width: 1, height: 1 } })).toString("base64");
  return page.evaluate(async (data) => {
    const blob = new Blob([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], { type: "image/png" });
    const bitmap = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(1, 1);
    const context = canvas.getContext("2d")!;
    context.drawImage(bitmap, 0, 0);
    const [r, g, b] = context.getImageData(0, 0, 1, 1).data;
    return [r!, g!, b!] as Rgb;
  }, shot);
}

/** The colour at a point of an element, given as fractions of its box. */
async function colourIn(locator: Locator, fx: number, fy: number): Promise<Rgb> {
  const box = (await locator.boundingBox())!;
  return colourAt(locator.page(), box.x + box.width * fx, box.y + box.height * fy);
}

const differ = (a: Rgb, b: Rgb) => a.some((value, index) => Math.abs(value - b[index]!) > 40);

/** Draws a bar as the page does (its classes), for each state the run can leave it in. */
async function drawBars(page: Page) {
  await page.evaluate(() => {
    const holder = document.createElement("div");
    holder.id = "bars";
    holder.style.cssText = "position:fixed;left:20px;top:20px;width:300px;display:grid;gap:12px;z-index:100;padding:8px";
    for (const state of ["", "failed", "stopped"]) {
      const track = document.createElement("div");
      track.className = "progress-track";
      track.dataset.state = state || "running";
      const fill = document.createElement("div");
      fill.className = `progress-fill ${state}`.trim();
      fill.style.width = "50%";
      track.append(fill);
      holder.append(track);
    }
    document.body.append(holder);
  });
}

describe("with forced colours", () => {
  it("shows every bar's state, the language, the steps, ticks, the selection and the focus", async () => {
    const { page, check } = await flows.open("forced-colours", "?scenario=fresh&fail=1");
    await page.emulateMedia({ forcedColors: "active" });
    await page.locator(".welcome-app-name").first().waitFor({ timeout: 10_000 });
    await check("welcome");

    await drawBars(page);
    const bar = (state: string) => page.locator(`#bars [data-state="${state}"]`);
    const running = await colourIn(bar("running"), 0.25, 0.5);
    const track = await colourIn(bar("running"), 0.75, 0.5);
    const failed = [await colourIn(bar("failed"), 0.1, 0.5), await colourIn(bar("failed"), 0.2, 0.5), await colourIn(bar("failed"), 0.3, 0.5)];
    const stopped = await colourIn(bar("stopped"), 0.25, 0.5);
    expect(differ(running, track), "a running bar's fill against its track").toBe(true);
    expect(differ(stopped, track) && differ(stopped, running), "a stopped bar against the track and a running one").toBe(true);
    // A failed bar is struck through: it shows the track's colour and another within its fill.
    expect(failed.some((colour) => differ(colour, running)) && failed.some((colour) => differ(colour, track))).toBe(true);
    await page.evaluate(() => document.getElementById("bars")?.remove());

    const language = (name: string) => page.locator(".language-option", { hasText: name });
    expect(differ(await colourIn(language(en["language.en"]), 0.15, 0.5), await colourIn(language(en["language.ta"]), 0.15, 0.5)), "the chosen language").toBe(true);

    await page.getByRole("button", { name: en["welcome.start"], exact: true }).click();
    const selectAll = page.getByRole("checkbox", { name: en["home.selectAll"] });
    await selectAll.waitFor();
    const box = (name: string) => page.getByRole("checkbox", { name, exact: true }).locator(".checkbox");
    const unticked = await colourIn(box("Kelo Scribo"), 0.5, 0.5);
    await page.getByRole("checkbox", { name: "Kelo Scribo", exact: true }).click();
    expect(differ(await colourIn(box("Kelo Scribo"), 0.3, 0.3), unticked), "a ticked checkbox").toBe(true);
    // A selected card is outlined, where an unselected one shows its plain border.
    const aboveCard = async (name: string) => {
      const area = (await page.locator(".app-card", { hasText: name }).boundingBox())!;
      return colourAt(page, area.x + area.width / 2, area.y - 1);
    };
    expect(differ(await aboveCard("Kelo Scribo"), await aboveCard("Kelo Tabulo")), "the selected card").toBe(true);
    await check("home-selected");

    // The focus ring of a focused button, against the same spot unfocused.
    const install = page.getByRole("button", { name: en["home.installSelected"], exact: true });
    const ringSpot = async () => {
      const area = (await install.boundingBox())!;
      return colourAt(page, area.x - 3, area.y + area.height / 2);
    };
    const unfocused = await ringSpot();
    await install.focus();
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Tab");
    expect(differ(await ringSpot(), unfocused), "the focus ring").toBe(true);

    await page.keyboard.press("Enter");
    await page.locator(".terms-box").waitFor();
    const step = (index: number) => page.locator(".stepper .step").nth(index);
    // The current step is outlined; a step still to come is not.
    expect(differ(await colourIn(step(0), 0.5, 0.03), await colourIn(step(1), 0.5, 0.03)), "the current step").toBe(true);
    await check("terms");
    await page.locator(".terms-box").evaluate((element) => element.scrollTo(0, element.scrollHeight));
    await page.getByRole("checkbox", { name: en["wizard.agree"] }).check();
    await page.getByRole("button", { name: en["wizard.continue"], exact: true }).click();
    await page.getByText(en["wizard.destination.available"], { exact: true }).waitFor();
    // The finished terms step's marker against the one still to come.
    const marker = (index: number) => step(index).locator(".step-marker");
    expect(differ(await colourIn(marker(0), 0.5, 0.5), await colourIn(marker(2), 0.5, 0.5)), "a finished step").toBe(true);
    await check("destination");
  });
});

describe("with more contrast asked for", () => {
  it("draws borders and secondary texts darker", async () => {
    const { page } = await flows.open("more-contrast", "?scenario=fresh");
    await page.locator(".welcome-app-name").first().waitFor({ timeout: 10_000 });
    const looks = () =>
      page.evaluate(() => {
        const luminance = (colour: string) => {
          const [r, g, b] = colour.match(/\d+/g)!.map(Number);
          return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
        };
        const choice = getComputedStyle(document.querySelector(".language-choice")!);
        const subtitle = getComputedStyle(document.querySelector(".welcome-copy p")!);
        return { border: luminance(choice.borderTopColor), text: luminance(subtitle.color) };
      });
    const plain = await looks();
    await page.emulateMedia({ contrast: "more" });
    const more = await looks();
    expect(more.border).toBeLessThan(plain.border - 40);
    expect(more.text).toBeLessThan(plain.text - 40);
  });
});
