// Every control stays in reach on a window smaller than the page's own size:
// a 1024 x 600 laptop screen, 200 % zoom (WCAG 1.4.4 / 1.4.10: the window's
// 1000 x 680 is 500 x 340 CSS pixels), and WCAG 1.4.12's wider text spacing,
// in both languages. On each screen and dialog, Tab goes through every enabled
// control (a radio group's chosen button for the group), and each one it reaches is then in sight and takes a press of the
// mouse at its middle (nothing clips or covers it).
import type { BrowserContext, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { en, type MessageKey } from "../i18n/en";
import { ta } from "../i18n/ta";
import { flowsOfThisFile } from "./flows";

type Lang = "en" | "ta";
const TABLES: Record<Lang, Readonly<Record<MessageKey, string>>> = { en, ta };
const flows = flowsOfThisFile("checked");

// The text-spacing bookmarklet of WCAG's understanding document, as a style sheet.
const TEXT_SPACING = `* { line-height: 1.5 !important; letter-spacing: 0.12em !important; word-spacing: 0.16em !important; }
p { margin-bottom: 2em !important; }`;

const WINDOWS = {
  "small screen": { width: 1000, height: 600, spacing: false },
  "200 % zoom": { width: 500, height: 340, spacing: false },
  "text spacing": { width: 1000, height: 680, spacing: true },
} as const;

interface Unreached {
  control: string;
  why: string;
}

/**
 * Tabs through the screen once round and returns every enabled control that
 * Tab did not reach, or that was out of sight or under something else when it
 * had the focus.
 */
async function unreachable(page: Page): Promise<Unreached[]> {
  const controls = await page.evaluate(() => {
    const modal = document.querySelector('[role="dialog"][aria-modal="true"]');
    const scope = modal ?? document.querySelector(".content")!;
    const all = Array.from(
      scope.querySelectorAll<HTMLElement>("button:not([disabled]), input:not([disabled]), a[href], [tabindex='0']"),
    )
      // A radio group takes one Tab stop, its chosen button; the arrow keys reach the others.
      .filter((element) => !(element instanceof HTMLInputElement && element.type === "radio" && !element.checked))
      .filter((element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden");
    all.forEach((element, index) => (element.dataset.reach = String(index)));
    return all.length;
  });
  const problems = new Map<number, string>();
  for (let index = 0; index < controls; index += 1) problems.set(index, "Tab never reached it");
  for (let press = 0; press < controls * 3 + 10; press += 1) {
    await page.keyboard.press("Tab");
    const seen = await page.evaluate(() => {
      const element = document.activeElement as HTMLElement | null;
      if (!element?.dataset.reach) return null;
      const box = element.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      const inSight = box.width > 0 && box.height > 0 && x >= 0 && y >= 0 && x <= innerWidth && y <= innerHeight;
      const hit = inSight ? document.elementFromPoint(x, y) : null;
      const label = element.closest("label");
      const pressable = hit !== null && (element.contains(hit) || hit.contains(element) || (label?.contains(hit) ?? false));
      return { index: Number(element.dataset.reach), inSight, pressable };
    });
    if (!seen) continue;
    if (!seen.inSight) problems.set(seen.index, "out of sight while it had the focus");
    else if (!seen.pressable) problems.set(seen.index, "covered or clipped while it had the focus");
    else problems.delete(seen.index);
    if (problems.size === 0) break;
  }
  const names = await page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLElement>("[data-reach]")).map((element) => {
      const text = element.getAttribute("aria-label") ?? element.closest("label")?.textContent ?? element.textContent;
      element.removeAttribute("data-reach");
      return (text ?? "").replace(/\s+/g, " ").trim();
    }),
  );
  return [...problems].map(([index, why]) => ({ control: names[index] ?? String(index), why }));
}

describe.each(Object.entries(WINDOWS))("every control in reach: %s", (_window, size) => {
  it.each(["en", "ta"] as const)("in %s, on every screen and the removal dialog", async (lang) => {
    const t = (key: MessageKey) => TABLES[lang][key];
    const { page, check } = await flows.open(`reach-${size.width}x${size.height}${size.spacing ? "-spacing" : ""}-${lang}`, "?scenario=fresh", async (context: BrowserContext) => {
      await context.addInitScript((code: string) => localStorage.setItem("kelo-installer-locale", code), lang);
    });
    await page.setViewportSize({ width: size.width, height: size.height });
    if (size.spacing) await page.addStyleTag({ content: TEXT_SPACING });
    const screens: Record<string, Unreached[]> = {};
    const visit = async (name: string) => {
      await check(name);
      screens[name] = await unreachable(page);
    };
    const press = async (key: MessageKey) => {
      await page.getByRole("button", { name: t(key), exact: true }).click();
    };

    await page.locator(".welcome-app-name").first().waitFor({ timeout: 10_000 });
    await visit("welcome");
    await press("welcome.start");
    await page.getByRole("checkbox", { name: t("home.selectAll") }).waitFor();
    await visit("home");
    await press("home.installAll");
    await page.locator(".terms-box").waitFor();
    await visit("terms");
    await page.locator(".terms-box").evaluate((box) => box.scrollTo(0, box.scrollHeight));
    await page.getByRole("checkbox", { name: t("wizard.agree") }).check();
    await press("wizard.continue");
    await page.getByText(t("wizard.destination.available"), { exact: true }).waitFor();
    await visit("destination");
    await press("wizard.install");
    await page.getByText(t("wizard.finish.success"), { exact: true }).waitFor({ timeout: 20_000 });
    await visit("finish");
    await press("wizard.finish.done");
    await page.getByRole("button", { name: t("home.openAll") }).waitFor();
    await page.getByRole("checkbox", { name: t("home.selectAll") }).click();
    await page.locator(".action-bar").getByRole("button", { name: t("uninstall.confirm") }).click();
    await page.getByRole("dialog").waitFor();
    await visit("uninstall-dialog");

    expect(screens).toEqual({
      welcome: [],
      home: [],
      terms: [],
      destination: [],
      finish: [],
      "uninstall-dialog": [],
    });
  });
});
