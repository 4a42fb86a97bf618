// Layout in Debian's Chromium at the window's size, in both languages: a long
// install location stays visible, and nothing on a screen moves when a state
// on it changes. Positions are measured before and after each change.
import type { BrowserContext, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { en } from "../i18n/en";
import { ta } from "../i18n/ta";
import { installFakeHost, sampleApps, sampleHello, type HostScript } from "./fake-host";
import { flowsOfThisFile } from "./flows";
import { boxes, type Flow } from "./harness";

const flows = flowsOfThisFile("not checked");


// 110 characters, no blanks.
const LONG_DIR = "C:\\Users\\Administrator\\AppData\\Local\\Programs\\KeloOfficeDesktopApplications\\Suite2026\\Release\\x64\\Installed";

const freshApps = () =>
  sampleApps().map((app) => ({ ...app, installedVersion: null, installedPath: null, source: null, updateAvailable: false }));

const installedResults = freshApps().map((app) => ({
  v: 1,
  type: "app-result",
  app: app.id,
  status: "installed",
  errorCode: null,
  installedPath: null,
}));


/** Each step label on one line, inside the step list's column. */
const stepLabelsFit = (page: Page) =>
  page.locator(".stepper .step-label > span").evaluateAll((labels) =>
    labels.map((label) => {
      const stepper = label.closest(".stepper")!;
      const right = stepper.getBoundingClientRect().right - parseFloat(getComputedStyle(stepper).paddingRight);
      const range = document.createRange();
      range.selectNodeContents(label);
      const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      return { text: label.textContent, lines, inside: label.getBoundingClientRect().right <= right };
    }),
  );

/**
 * Where a link's underline runs against its letters, from two screenshots of
 * the link, with and without its underline: the rows only the first has are
 * the underline. `gap` is the first underline row less the last row with ink
 * of a letter (positive: the line runs below every letter, cutting none).
 */
async function underlineGap(page: Page, selector: string): Promise<number> {
  const link = page.locator(selector);
  const box = (await link.boundingBox())!;
  const clip = { x: box.x - 2, y: box.y - 2, width: box.width + 4, height: box.height + 10 };
  const underlined = (await page.screenshot({ clip })).toString("base64");
  await link.evaluate((el) => ((el as HTMLElement).style.textDecorationLine = "none"));
  const plain = (await page.screenshot({ clip })).toString("base64");
  await link.evaluate((el) => ((el as HTMLElement).style.textDecorationLine = ""));
  return page.evaluate(
    async ([withLine, without]) => {
      const pixels = async (data: string) => {
        const image = new Image();
        image.src = `data:image/png;base64,${data}`;
        await image.decode();
        const canvas = document.createElement("canvas");
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext("2d")!;
        context.drawImage(image, 0, 0);
        return context.getImageData(0, 0, image.width, image.height);
      };
      const a = await pixels(withLine!);
      const b = await pixels(without!);
      const at = (img: ImageData, x: number, y: number) => img.data.slice((y * img.width + x) * 4, (y * img.width + x) * 4 + 3);
      const ground = at(b, 0, 0);
      const differs = (p: Uint8ClampedArray, q: Uint8ClampedArray) => p.some((v, i) => Math.abs(v - q[i]!) > 40);
      let lastInk = -1;
      let firstLine = -1;
      for (let y = 0; y < b.height; y++) {
        for (let x = 0; x < b.width; x++) {
          if (differs(at(b, x, y), ground)) lastInk = y;
          if (firstLine < 0 && differs(at(a, x, y), at(b, x, y))) firstLine = y;
        }
      }
      if (firstLine < 0) throw new Error("no underline drawn");
      return firstLine - lastInk;
    },
    [underlined, plain],
  );
}

const texts = { en, ta } as const;
type Language = keyof typeof texts;

async function open(name: string, language: Language, script: HostScript | null, query = ""): Promise<Flow> {
  return flows.open(`layout-${language}-${name}`, query, async (context: BrowserContext) => {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.addInitScript((locale: string) => localStorage.setItem("kelo-installer-locale", locale), language);
    if (script) await installFakeHost(page, script);
  });
}

describe.each(["en", "ta"] as const)("layout in %s", (language) => {
  const t = texts[language];
  const button = (page: Page, key: keyof typeof en) => page.getByRole("button", { name: t[key], exact: true });

  it("wraps a long install location after its separators, and the step list never moves", async () => {
    const { page, check } = await open("wizard", language, {
      replies: {
        hello: {
          records: [sampleHello({ apps: freshApps(), capabilities: ["install", "install-dir", "export-logs"], defaultInstallDir: LONG_DIR })],
        },
        "check-updates": { records: [{ v: 1, type: "update-check-result", apps: [] }] },
        "disk-free": { records: [{ v: 1, type: "disk-free-result", freeBytes: 64 * 2 ** 30 }] },
        run: { delayMs: 1500, records: [...installedResults, { v: 1, type: "done", exitCode: 0, results: installedResults }] },
      },
    });
    await button(page, "welcome.start").click();
    await button(page, "home.installAll").click();
    await page.locator(".terms-box").waitFor();
    const steps = [await boxes(page, ".stepper .step")];
    for (const label of await stepLabelsFit(page)) expect(label).toEqual({ text: label.text, lines: 1, inside: true });
    await check("terms");

    await page.locator(".terms-box").evaluate((box) => box.scrollTo(0, box.scrollHeight));
    await page.getByRole("checkbox", { name: t["wizard.agree"] }).check();
    await button(page, "wizard.continue").click();
    await page.getByText(t["wizard.destination.available"], { exact: true }).waitFor();
    steps.push(await boxes(page, ".stepper .step"));
    await check("destination");

    // Every character of the location is inside the content column, and each
    // line but the last ends with a separator.
    const location = page.locator(".kv", { hasText: t["wizard.destination.location"] }).locator("strong");
    expect(await location.textContent()).toBe(LONG_DIR);
    const lines = await location.evaluate((strong) => {
      const column = strong.closest(".wizard-content")!.getBoundingClientRect();
      const ends = new Map<number, { char: string; right: number }>();
      const walker = document.createTreeWalker(strong, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let i = 0; i < node.textContent!.length; i++) {
          const range = document.createRange();
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          const r = range.getBoundingClientRect();
          const line = Math.round(r.top);
          const last = ends.get(line);
          if (!last || r.right >= last.right) ends.set(line, { char: node.textContent![i]!, right: r.right });
        }
      }
      return { column: column.right, ends: [...ends.values()] };
    });
    expect(lines.ends.length).toBeGreaterThan(1);
    for (const end of lines.ends) expect(end.right).toBeLessThanOrEqual(lines.column);
    expect(lines.ends.slice(0, -1).map((end) => end.char)).toEqual(lines.ends.slice(0, -1).map(() => "\\"));
    // Underlines run below the letters: Tamil vowel signs reach under the baseline ("மாற்று").
    for (const key of ["wizard.destination.customise", "wizard.destination.change"] as const) {
      expect(await underlineGap(page, `.link-inline:text-is("${t[key]}")`), key).toBeGreaterThan(0);
    }
    await page.locator(".link", { hasText: t["wizard.backToHome"] }).hover();
    expect(await underlineGap(page, `.link:has-text("${t["wizard.backToHome"]}")`), "hovered").toBeGreaterThan(0);
    await page.mouse.move(0, 0);
    // The taller step still shows its whole Install button, scrolled to with the wheel if need be.
    const [column] = await boxes(page, ".wizard-content");
    await page.mouse.move(column!.left + 20, column!.top + 20);
    await page.mouse.wheel(0, 400);
    await expect.poll(() => page.locator(".wizard-content").evaluate((c) => c.scrollTop === c.scrollHeight - c.clientHeight)).toBe(true);
    const [content] = await boxes(page, ".wizard-content");
    const [install] = await boxes(page, ".wizard-footer .btn-primary");
    expect(install!.top + install!.height).toBeLessThanOrEqual(content!.top + content!.height);

    await button(page, "wizard.install").click();
    await page.getByRole("heading", { name: t["wizard.installation.title"] }).waitFor();
    steps.push(await boxes(page, ".stepper .step"));
    await check("installation");

    await page.locator(".result-list li").first().waitFor({ timeout: 10_000 });
    steps.push(await boxes(page, ".stepper .step"));
    await check("finish");
    for (const later of steps.slice(1)) expect(later).toEqual(steps[0]);
  });

  it("keeps the cards still while select-all changes state, and places Dismiss below the saved-log box", async () => {
    const { page, check } = await open("home", language, null, "?scenario=installed&fail=1");
    await button(page, "welcome.start").click();
    const selectAll = page.getByRole("checkbox", { name: t["home.selectAll"] });
    await selectAll.waitFor();
    const watched = ".card-list, .app-card, .action-bar";
    const before = await boxes(page, watched);
    await selectAll.click();
    expect(await selectAll.getAttribute("aria-checked")).toBe("true");
    const checked = await boxes(page, watched);
    await selectAll.click();
    await page.getByRole("checkbox", { name: "Kelo Scribo" }).click();
    expect(await selectAll.getAttribute("aria-checked")).toBe("mixed");
    const mixed = await boxes(page, watched);
    // The action bar's buttons change with the selection; its own box does not.
    expect(checked).toEqual(before);
    expect(mixed).toEqual(before);

    await page.locator(".action-bar").getByRole("button", { name: t["uninstall.confirm"] }).click();
    await page.getByRole("dialog").getByRole("button", { name: t["uninstall.confirm"] }).click();
    const alert = page.locator(".alert-danger");
    await alert.waitFor({ timeout: 10_000 });
    const dismissBefore = (await boxes(page, ".alert-actions > .link:last-child"))[0]!;
    await alert.getByRole("button", { name: t["logs.export"] }).click();
    await alert.locator(".log-export").waitFor();
    await check("logs-saved");
    const [saved] = await boxes(page, ".alert-actions .log-export");
    const [dismiss] = await boxes(page, ".alert-actions > .link:last-child");
    expect(await page.locator(".alert-actions > .link:last-child").textContent()).toBe(t["home.dismiss"]);
    expect(dismiss!.top).toBeGreaterThanOrEqual(saved!.top + saved!.height);
    expect(dismiss!.left).toBe(saved!.left);
    // Before the export the button sits where the saved box then starts, and Dismiss beside it.
    expect(dismissBefore.left).toBeGreaterThan(saved!.left);
  });

  it("keeps a card's height when its update starts", async () => {
    const updatable = sampleApps().map((app) =>
      app.id === "scribo" ? { ...app, installedVersion: "6.0", latestVersion: "7.0", updateAvailable: true } : app,
    );
    const { page } = await open("card-update", language, {
      replies: {
        hello: { records: [sampleHello({ apps: updatable })] },
        "check-updates": { records: [{ v: 1, type: "update-check-result", apps: [] }] },
        // The update stays under way for the rest of the test.
        run: { delayMs: 600_000 },
      },
    });
    await button(page, "welcome.start").click();
    await page.getByRole("checkbox", { name: t["home.selectAll"] }).waitFor();
    const before = await boxes(page, ".app-card");
    await page.locator(".app-card").first().getByRole("button", { name: t["card.update"].replace("{app}", "Kelo Scribo"), exact: true }).click();
    await page.locator(".app-card").first().getByRole("progressbar").waitFor();
    expect(await boxes(page, ".app-card")).toEqual(before);
  });

  it("keeps Done in its place when the log bundle is saved", async () => {
    const { page, check } = await open("finish-logs", language, null, "?fail=1&skipTerms=1");
    await button(page, "welcome.start").click();
    await page.locator(".app-card").first().getByRole("button", { name: t["card.install"].replace("{app}", "Kelo Scribo"), exact: true }).click();
    await button(page, "wizard.install").click();
    const done = button(page, "wizard.finish.done");
    await page.locator(".result-list li").first().waitFor({ timeout: 20_000 });
    const before = await boxes(page, ".wizard-footer .btn-primary");
    await button(page, "logs.export").click();
    await page.locator(".wizard-footer .log-export").waitFor();
    await check("finish-logs-saved");
    expect(await done.isVisible()).toBe(true);
    expect(await boxes(page, ".wizard-footer .btn-primary")).toEqual(before);
  });
});
