// The page as a keyboard and screen reader user meets it, in Debian's Chromium:
// an installation driven from the keyboard in both languages (where the focus
// lands after each screen change, the per-app menu's keys), and every other
// screen and dialog in Tamil, each checked with axe-core. The English flows of
// simulated.test.ts and host.test.ts check the same screens in English.
import type { BrowserContext, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { en, type MessageKey } from "../i18n/en";
import { ta } from "../i18n/ta";
import { installFakeHost, sampleHello, type HostScript } from "./fake-host";
import { flowsOfThisFile } from "./flows";
import type { Flow } from "./harness";

type Lang = "en" | "ta";
const TABLES: Record<Lang, Readonly<Record<MessageKey, string>>> = { en, ta };

const flows = flowsOfThisFile("checked");

const storeLanguage = (lang: Lang) => (context: BrowserContext) =>
  context.addInitScript((code: string) => localStorage.setItem("kelo-installer-locale", code), lang);

async function open(name: string, lang: Lang, query: string, host?: HostScript): Promise<Flow> {
  return flows.open(name, query, async (context) => {
    await storeLanguage(lang)(context);
    if (host) await installFakeHost(context.pages()[0] ?? (await context.newPage()), host);
  });
}

/** What has the focus: its tag, role, and accessible text ("H1 Kelo Office", "BUTTON menuitem Open"). */
const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return "BODY";
    const role = el.getAttribute("role");
    const text = el.getAttribute("aria-label") ?? (el.innerText || el.textContent || "").replace(/\s+/g, " ").trim();
    return [el.tagName, role, text].filter(Boolean).join(" ");
  });

/** Presses a button from the keyboard. */
async function press(page: Page, name: string) {
  await page.getByRole("button", { name, exact: true }).focus();
  await page.keyboard.press("Enter");
}

describe.each(["en", "ta"] as const)("from the keyboard, in %s", (lang) => {
  const t = (key: MessageKey) => TABLES[lang][key];
  const heading = (level: number, key: MessageKey) => `H${level} ${t(key).replace(/\s+/g, " ")}`;
  const homeHeading = `H1 ${t("brand.kelo")} ${t("brand.office")}`;

  it("installs every app: the focus lands on each new screen's heading, the menu follows the menu-button keys", async () => {
    const { page, check } = await open(`keyboard-${lang}`, lang, "?scenario=fresh");
    await page.locator(".welcome-app-name").first().waitFor({ timeout: 10_000 });
    expect(await page.evaluate(() => document.documentElement.lang)).toBe(lang);
    // The title keeps to its two lines in the 1000 x 680 window.
    const title = await page.getByRole("heading", { level: 1 }).evaluate((h1) => ({
      lines: Math.round(h1.getBoundingClientRect().height / parseFloat(getComputedStyle(h1).lineHeight)),
      overflows: h1.scrollWidth > h1.clientWidth,
    }));
    expect(title).toEqual({ lines: 2, overflows: false });
    await check("welcome");

    await press(page, t("welcome.start"));
    await page.getByRole("checkbox", { name: t("home.selectAll") }).waitFor();
    expect(await focused(page)).toBe(homeHeading);
    await check("home");

    const moreOptions = t("card.moreOptions").replace("{app}", "Kelo Scribo");
    const trigger = page.getByRole("button", { name: moreOptions, exact: true });
    const items = [t("kebab.openInBrowser"), t("kebab.checkForUpdates")];
    await trigger.focus();
    await page.keyboard.press("Enter");
    expect(await focused(page)).toBe(`BUTTON menuitem ${items[0]}`);
    await check("app-menu");
    for (const [key, item] of [["ArrowDown", 1], ["ArrowDown", 0], ["End", 1], ["Home", 0], ["ArrowUp", 1]] as const) {
      await page.keyboard.press(key);
      expect(await focused(page), key).toBe(`BUTTON menuitem ${items[item]}`);
    }
    await page.keyboard.press("Escape");
    expect(await page.getByRole("menu").count()).toBe(0);
    expect(await focused(page)).toBe(`BUTTON ${moreOptions}`);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Tab");
    expect(await page.getByRole("menu").count()).toBe(0);
    expect(await focused(page)).toBe(`BUTTON checkbox Kelo Tabulo`);

    await press(page, t("home.installAll"));
    await page.locator(".terms-box").waitFor();
    expect(await focused(page)).toBe(heading(2, "wizard.step.terms"));
    await check("terms");
    await page.locator(".terms-box").evaluate((box) => box.scrollTo(0, box.scrollHeight));
    await page.getByRole("checkbox", { name: t("wizard.agree") }).check();
    await press(page, t("wizard.continue"));
    expect(await focused(page)).toBe(heading(2, "wizard.destination.title"));
    await press(page, t("wizard.goBack"));
    expect(await focused(page)).toBe(heading(2, "wizard.step.terms"));
    await press(page, t("wizard.continue"));
    await page.getByText(t("wizard.destination.available"), { exact: true }).waitFor();
    await check("destination");

    await press(page, t("wizard.install"));
    expect(await focused(page)).toBe(heading(2, "wizard.installation.title"));
    await check("installation");
    await press(page, t("wizard.installation.cancel"));
    // The dialog opens on its safe choice.
    expect(await focused(page)).toBe(`BUTTON ${t("cancelConfirm.keepGoing")}`);
    await check("cancel-dialog");
    await press(page, t("cancelConfirm.keepGoing"));
    // Back on the link, or on the finish step's heading when the run ended while the dialog showed.
    expect([`BUTTON ${t("wizard.installation.cancel")}`, heading(2, "wizard.finish.success")]).toContain(await focused(page));

    await page.getByText(t("wizard.finish.success"), { exact: true }).waitFor({ timeout: 20_000 });
    expect(await focused(page)).toBe(heading(2, "wizard.finish.success"));
    await check("finish");
    await press(page, t("wizard.finish.done"));
    await page.getByRole("button", { name: t("home.openAll") }).waitFor();
    expect(await focused(page)).toBe(homeHeading);
    await check("home-installed");
  });
});

describe("in Tamil", () => {
  const t = (key: MessageKey) => ta[key];

  async function startToHome(page: Page) {
    await page.locator(".welcome-app-name").first().waitFor({ timeout: 10_000 });
    await press(page, t("welcome.start"));
    await page.getByRole("checkbox", { name: t("home.selectAll") }).waitFor();
  }

  it("updates on the cards", async () => {
    const { page, check } = await open("tamil-updates", "ta", "?scenario=updates&platform=windows");
    await startToHome(page);
    await page.getByRole("button", { name: t("home.updateAll") }).click();
    await page.getByRole("progressbar").first().waitFor();
    await check("updating");
  });

  it("confirms a removal, reports its failure and saves the logs", async () => {
    const { page, check } = await open("tamil-uninstall", "ta", "?scenario=installed&fail=1");
    await startToHome(page);
    await page.getByRole("checkbox", { name: "Kelo Scribo" }).click();
    await page.locator(".action-bar").getByRole("button", { name: t("uninstall.confirm") }).click();
    const dialog = page.getByRole("dialog", { name: t("uninstall.title") });
    expect(await dialog.locator(".dlg-desc").textContent()).toBe(
      t("uninstall.message").replace("{app}", "Kelo Scribo"),
    );
    await check("uninstall-dialog");
    // A press on the dialog's text gives the box the focus, and the box shows it.
    await dialog.locator(".dlg-desc").click();
    expect(await dialog.evaluate((box) => [box === document.activeElement, getComputedStyle(box).outlineStyle])).toEqual([
      true,
      "solid",
    ]);
    await dialog.getByRole("button", { name: t("uninstall.confirm") }).click();
    await page.getByText(t("home.uninstalling"), { exact: true }).waitFor();
    await check("uninstalling");
    const alert = page.getByRole("alert");
    await alert.waitFor({ timeout: 10_000 });
    expect(await alert.locator(".alert-message").textContent()).toBe(t("error.UNINSTALL_FAILED").replace("{apps}", "Kelo Scribo"));
    await check("removal-alert");
    await alert.getByRole("button", { name: t("logs.export") }).click();
    await page.locator(".log-export").waitFor();
    await check("logs-saved");
  });

  it("warns that the drive is too small", async () => {
    const { page, check } = await open("tamil-space", "ta", "?disk=1&skipTerms=1");
    await startToHome(page);
    await page.getByRole("button", { name: t("home.installAll") }).click();
    await page.getByRole("alert").waitFor();
    await check("space-warning");
  });

  it("shows the loading skeleton and its failure", async () => {
    const { page, check } = await open("tamil-loading", "ta", "", {
      replies: { hello: { delayMs: 4000, failure: "failed to launch engine: No such file or directory" } },
    });
    await press(page, t("welcome.start"));
    expect(await focused(page)).toBe(`DIV status ${t("loading.label")}`);
    await check("loading");
    await page.getByRole("alert").waitFor({ timeout: 10_000 });
    expect(await focused(page)).not.toBe("BODY");
    await check("loading-error");
    flows.expectProblems(["console: catalog prefetch failed: failed to launch engine: No such file or directory"]);
  });

  it("shows the out-of-date notice", async () => {
    const retired = { reason: "expired", expiresOn: "2026-07-01", downloadUrl: "https://kelo.example/download" };
    const { page, check } = await open("tamil-retired", "ta", "", {
      replies: { hello: { records: [sampleHello({ installerRetired: retired })] } },
    });
    await page.getByRole("dialog", { name: t("retired.title") }).waitFor();
    await check("retired-dialog");
  });

  it("asks before installing missing runtime components", async () => {
    const { page, check } = await open("tamil-dependency", "ta", "", {
      replies: {
        hello: { records: [sampleHello({ capabilities: ["install", "skip-terms"] })] },
        "check-updates": { records: [{ v: 1, type: "update-check-result", apps: [], missingFrameworks: ["vclibs"] }] },
        "disk-free": { records: [{ v: 1, type: "disk-free-result", freeBytes: 64 * 2 ** 30 }] },
      },
    });
    await press(page, t("welcome.start"));
    await page.getByRole("button", { name: t("home.installAll") }).click();
    await page.getByText("64.00 GB", { exact: true }).waitFor();
    await press(page, t("wizard.install"));
    await page.getByRole("dialog", { name: t("dependency.title") }).waitFor();
    await check("dependency-dialog");
    await press(page, t("dependency.cancel"));
    expect(await focused(page)).toBe(`BUTTON ${t("wizard.install")}`);
  });
});
