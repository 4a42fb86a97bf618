// The page's language in Debian's Chromium at the window's size: a browser set
// to Tamil with nothing stored starts in Tamil, the header's language choice
// switches both ways by mouse and keyboard, every text at once, stores the
// choice, and moves nothing else on the welcome and home screens.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { en, type MessageKey } from "../i18n/en";
import { ta } from "../i18n/ta";
import { flowsOfThisFile } from "./flows";
import { boxes } from "./harness";

const flows = flowsOfThisFile("checked");
const TABLES = { en, ta } as const;
type Lang = keyof typeof TABLES;
const STORAGE_KEY = "kelo-installer-locale";


/** What the page shows right now, read in one go: its language, its texts, what is stored. */
const snapshot = (page: Page) =>
  page.evaluate((key) => {
    const choice = document.querySelector(".language-choice");
    // Every text on screen but the choice, whose names are the same in both languages.
    const clone = document.body.cloneNode(true) as HTMLElement;
    clone.querySelector(".language-choice")?.remove();
    return {
      lang: document.documentElement.lang,
      text: clone.textContent ?? "",
      chosen: choice?.querySelector<HTMLInputElement>("input:checked")?.value ?? null,
      stored: localStorage.getItem(key),
    };
  }, STORAGE_KEY);

const TAMIL = /[\u0B80-\u0BFF]/;

describe("the page's language", () => {
  it("starts in the browser's Tamil, and the choice switches every text at once and moves nothing else", async () => {
    const { page, check } = await flows.open("language-ta-system", "?scenario=installed", undefined, "ta-IN");
    await page.locator(".welcome-app-name").first().waitFor({ timeout: 10_000 });
    // The group is named in the language on screen.
    const choice = page.getByRole("radiogroup", { name: new RegExp(`^(${en["language.choice"]}|${ta["language.choice"]})$`) });
    const option = (lang: Lang) => choice.getByRole("radio", { name: TABLES[lang][`language.${lang}`], exact: true });

    const first = await snapshot(page);
    expect(first).toMatchObject({ lang: "ta", chosen: "ta", stored: null });
    expect(first.text).toContain(ta["welcome.start"]);
    await check("welcome-ta");

    /** Shows `lang` in full: the document, the texts of `keys`, the choice and what is stored. */
    async function expectShown(lang: Lang, stored: Lang | null, keys: readonly MessageKey[]) {
      await expect.poll(() => page.evaluate(() => document.documentElement.lang)).toBe(lang);
      // Read in the same task as the document's language: every text switched with it.
      const now = await snapshot(page);
      expect(now).toMatchObject({ lang, chosen: lang, stored });
      const other = TABLES[lang === "en" ? "ta" : "en"];
      for (const key of keys) {
        expect(now.text, key).toContain(TABLES[lang][key]);
        expect(now.text, key).not.toContain(other[key]);
      }
      if (lang === "en") expect(now.text).not.toMatch(TAMIL);
    }

    // Watched on each screen: the frame and the controls, whose places no text decides.
    async function switchesWithoutMoving(screen: string, watched: string, keys: readonly MessageKey[]) {
      const before = await boxes(page, watched);
      expect(before.length).toBeGreaterThan(5);
      // By mouse, to English and back.
      await option("en").click();
      await expectShown("en", "en", keys);
      expect(await boxes(page, watched)).toEqual(before);
      await check(`${screen}-en`);
      await option("ta").click();
      await expectShown("ta", "ta", keys);
      expect(await boxes(page, watched)).toEqual(before);
      // By keyboard: the chosen language takes the focus, an arrow switches.
      await option("ta").focus();
      await page.keyboard.press("ArrowLeft");
      await expectShown("en", "en", keys);
      expect(await page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.value)).toBe("en");
      expect(await boxes(page, watched)).toEqual(before);
      await page.keyboard.press("ArrowRight");
      await expectShown("ta", "ta", keys);
      expect(await boxes(page, watched)).toEqual(before);
    }

    await switchesWithoutMoving(
      "welcome",
      ".header-row, .brand, .language-choice, .language-option, .welcome-panel, .welcome-body, .welcome-body > div:last-child",
      ["welcome.subtitle", "welcome.appsIncluded", "welcome.start"],
    );

    await page.getByRole("button", { name: ta["welcome.start"], exact: true }).click();
    await page.locator(".app-card").first().waitFor();
    // Every card has one height, whether its description takes one line or two.
    const cards = await boxes(page, ".app-card");
    expect(new Set(cards.map((card) => card.height)).size).toBe(1);
    await check("home-ta");
    await switchesWithoutMoving(
      "home",
      ".header-row, .brand, .language-choice, .language-option, .card-list, .app-card, .action-bar, .footer",
      ["home.selectAll", "home.open", "home.helpDocumentation", "home.provideFeedback", "app.scribo.desc"],
    );

    // A choice wins over the browser's language from then on.
    await option("en").click();
    await expectShown("en", "en", ["home.selectAll"]);
    await page.reload();
    await page.locator(".welcome-app-name").first().waitFor({ timeout: 10_000 });
    expect(await snapshot(page)).toMatchObject({ lang: "en", chosen: "en", stored: "en" });
  });

  it.each(["en-US", "fr-FR"])("starts in English in a browser set to %s", async (locale) => {
    const { page } = await flows.open(`language-${locale}`, "?scenario=fresh", undefined, locale);
    await page.locator(".welcome-app-name").first().waitFor({ timeout: 10_000 });
    expect(await snapshot(page)).toMatchObject({ lang: "en", chosen: "en", stored: null });
  });
});
