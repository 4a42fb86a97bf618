// The user's main paths through the built page on the simulated engine, in
// Debian's Chromium: what a user sees at each screen, checked with axe-core.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { en } from "../i18n/en";
import { ta } from "../i18n/ta";
import { flowsOfThisFile } from "./flows";
import { scriptsFetched, type Flow } from "./harness";

const flows = flowsOfThisFile("checked");

async function open(name: string, query: string): Promise<Flow> {
  return flows.open(name, query);
}

const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });
const texts = (page: Page, selector: string) => page.locator(selector).allTextContents();
const seen = (page: Page, text: string, timeout = 10_000) => page.getByText(text, { exact: true }).first().waitFor({ timeout });

/** From the welcome screen to the home screen, once the catalogue is listed. */
async function startToHome(page: Page) {
  await page.locator(".welcome-app-name").first().waitFor();
  await button(page, "Start").click();
  await page.getByRole("checkbox", { name: "Select All" }).waitFor();
}

describe("on the simulated engine", () => {
  it("installs every app through each wizard step to the results and Done", async () => {
    const { page, check } = await open("fresh-install", "?scenario=fresh");
    // The simulated engine is a chunk of its own, fetched before it answers.
    await expect
      .poll(() => texts(page, ".welcome-app-name"), { timeout: 10_000 })
      .toEqual(["Scribo", "Tabulo", "Vistro", "Pagino"]);
    expect(await button(page, "Start").isEnabled()).toBe(true);
    await check("welcome");

    await startToHome(page);
    expect(await texts(page, ".action-bar button")).toEqual(["Finish", "Install All"]);
    await check("home");
    await page.getByRole("button", { name: "More options" }).first().click();
    expect(await page.getByRole("menuitem").allTextContents()).toEqual(["Open in Browser", "Check for Updates"]);
    await check("app-menu");
    await page.keyboard.press("Escape");
    expect(await page.getByRole("menu").count()).toBe(0);

    await button(page, "Install All").click();
    const agree = page.getByRole("checkbox", { name: "Please scroll to the end of the terms to continue." });
    expect(await agree.isDisabled()).toBe(true);
    expect(await button(page, "Continue").isDisabled()).toBe(true);
    await check("terms");
    await page.locator(".terms-box").evaluate((box) => box.scrollTo(0, box.scrollHeight));
    const agreeNow = page.getByRole("checkbox", { name: "I have read and agree to the Terms and Conditions." });
    await agreeNow.check();
    await button(page, "Continue").click();

    await seen(page, "Available on This Drive:");
    expect(await texts(page, ".kv")).toEqual([
      "Applications Selected:Kelo Scribo, Kelo Tabulo, Kelo Vistro, Kelo Pagino Customise",
      "Estimated Download Size:905 MB",
      "Estimated Space Required:3.17 GB",
      "Installation Location:/Applications Change",
      "Available on This Drive:549.76 GB",
    ]);
    await check("destination");

    await button(page, "Install").click();
    // A passing download text: looked for before the dialog's checks, which may outlast the whole run.
    await seen(page, "134 MB of 537 MB");
    expect(await button(page, "Continue").isDisabled()).toBe(true);
    expect(await page.getByRole("progressbar").count()).toBe(4);
    await check("installation");

    // Asked to cancel, the user keeps going; the focus returns to the link, or
    // to the finish step's heading when the run ended while the dialog showed.
    await button(page, "Cancel Installation").click();
    const dialog = page.getByRole("dialog", { name: "Confirm Cancellation" });
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Continue Installation");
    await check("cancel-dialog");
    await dialog.getByRole("button", { name: "Continue Installation" }).click();
    expect(["Cancel Installation", "Installation Success!"]).toContain(
      await page.evaluate(() => document.activeElement?.textContent),
    );

    await seen(page, "Installation Success!", 20_000);
    expect(await texts(page, ".result-list li")).toEqual([
      "Kelo Scribov6.0 Installed",
      "Kelo Tabulov11.0 Installed",
      "Kelo Vistrov5.0 Installed",
      "Kelo Paginov2.3 Installed",
    ]);
    expect(await page.locator(".step.done").count()).toBe(4);
    await check("finish");

    await button(page, "Done").click();
    await expect.poll(() => texts(page, ".action-bar button")).toEqual(["Finish", "Open All"]);
    expect(await page.getByText("Installed on this device", { exact: true }).count()).toBe(4);
    await check("home-installed");
  });

  it("updates two apps and cancels one of them on its card", async () => {
    // The page's clock is ours, so that it can be held while the user cancels.
    const { page, check } = await flows.open("updates-cancel", "?scenario=updates&platform=windows", (context) =>
      context.clock.install(),
    );
    await startToHome(page);
    await seen(page, "Update Available - v7.0");
    expect(await texts(page, ".action-bar button")).toEqual(["Finish", "Update All", "Install All"]);

    await button(page, "Update All").click();
    const scribo = page.locator(".app-card", { hasText: "Kelo Scribo" });
    await scribo.getByText("of 512 MB", { exact: false }).waitFor();
    // The simulated download lasts about a second; on a busy machine it could end
    // before the two clicks land. Time stands still until the cancel is confirmed.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1));
    await scribo.getByRole("button", { name: "Cancel" }).click();
    const dialog = page.getByRole("dialog", { name: "Confirm Cancellation" });
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Continue Installation");
    // Confirmed at once: the download goes on while the dialog shows.
    await dialog.getByRole("button", { name: "Cancel Installation" }).click();
    await page.clock.resume();

    await scribo.getByText("Cancelled", { exact: true }).waitFor();
    expect(await scribo.getByRole("button", { name: "Update" }).isVisible()).toBe(true);
    const tabulo = page.locator(".app-card", { hasText: "Kelo Tabulo" });
    await tabulo.getByRole("progressbar").waitFor();
    expect(await texts(page, ".action-bar button")).not.toContain("Finish");
    await check("updating");

    // When the run ends the cards return to their idle forms.
    await expect.poll(() => page.getByRole("progressbar").count(), { timeout: 10_000 }).toBe(0);
    await expect.poll(() => texts(page, ".action-bar button")).toContain("Finish");
  });

  it("groups failed removals into one alert and exports the logs", async () => {
    const { page, check } = await open("uninstall-fail", "?scenario=installed&fail=1");
    await startToHome(page);
    await page.getByRole("checkbox", { name: "Kelo Scribo" }).click();
    await page.getByRole("checkbox", { name: "Kelo Tabulo" }).click();
    expect(await page.getByText("2 apps selected", { exact: false }).textContent()).toBe(
      "2 apps selected (2 already installed)",
    );
    await page.locator(".action-bar").getByRole("button", { name: "Uninstall" }).click();
    const dialog = page.getByRole("dialog", { name: "Confirm Uninstall" });
    expect(await dialog.locator(".dlg-desc").textContent()).toContain("Uninstalling Kelo Scribo, Kelo Tabulo will delete");
    await check("uninstall-dialog");
    await dialog.getByRole("button", { name: "Uninstall" }).click();
    await seen(page, "Uninstalling...");
    await check("uninstalling");

    const alert = page.getByRole("alert");
    await expect
      .poll(() => alert.locator(".alert-message").textContent(), { timeout: 10_000 })
      .toBe("Couldn't remove Kelo Scribo, Kelo Tabulo. See the installer log for details.");
    await check("removal-alert");
    await alert.getByRole("button", { name: "Export logs" }).click();
    const saved = page.getByRole("status", { name: /^Logs saved to / });
    await saved.waitFor();
    expect(await saved.locator(".log-export-path").textContent()).toBe(
      "/Users/you/Desktop/KeloOfficeInstaller-logs-20260820-133004.zip",
    );
    await check("logs-saved");
    await alert.getByRole("button", { name: "Dismiss" }).click();
    expect(await page.getByRole("alert").count()).toBe(0);
  });

  it("without the terms step opens the wizard on the installation location", async () => {
    const { page, check } = await open("skip-terms", "?skipTerms=1");
    await startToHome(page);
    await page.locator(".app-card", { hasText: "Kelo Pagino" }).getByRole("button", { name: "Install" }).click();
    // What each step shows; the words for its state are there for screen readers only.
    expect(await texts(page, ".stepper .step > :not(.visually-hidden)")).toEqual([
      "1",
      "Installation Location",
      "2",
      "Installation Status",
      "3",
      "Finish",
    ]);
    expect(await page.locator(".step.active").textContent()).toBe("1Installation Location");
    await button(page, "Go back").click();
    await seen(page, "Select Installation Location");
    await check("destination");
    await button(page, "‹ Back to Home").click();
    await button(page, "Continue Installation").click();
    await seen(page, "Select Installation Location");
  });

  it("warns that the drive is too small and keeps Install disabled", async () => {
    const { page, check } = await open("space-warning", "?disk=1&skipTerms=1");
    await startToHome(page);
    await button(page, "Install All").click();
    await page.getByRole("alert").waitFor();
    expect(await page.getByRole("alert").textContent()).toBe(
      "The selected drive does not have sufficient size. Please select a different location.",
    );
    expect(await page.locator(".kv", { hasText: "Available on This Drive:" }).textContent()).toBe(
      "Available on This Drive:1.07 GB",
    );
    expect(await button(page, "Install").isDisabled()).toBe(true);
    await check("space-warning");
  });

  it("shows the stored Tamil language from the first screen, never English first", async () => {
    const { page, check } = await open("tamil", "");
    const fetched = scriptsFetched(page);
    expect(await fetched()).not.toContain("/assets/ta.js");
    await page.evaluate(() => localStorage.setItem("kelo-installer-locale", "ta"));
    // Notes every text the restarted page draws, from before its own script runs.
    await page.addInitScript((english: string) => {
      const seen = { english: false };
      (window as unknown as { __seen: typeof seen }).__seen = seen;
      new MutationObserver(() => {
        if (document.body?.textContent?.includes(english)) seen.english = true;
      }).observe(document, { childList: true, subtree: true, characterData: true });
    }, en["welcome.subtitle"]);
    await page.reload();
    await button(page, ta["welcome.start"]).waitFor();
    expect(await page.evaluate(() => (window as unknown as { __seen: { english: boolean } }).__seen.english)).toBe(false);
    expect(await fetched()).toContain("/assets/ta.js");
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe(ta["welcome.title"]);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("ta");
    await page.locator(".welcome-app-name").first().waitFor();
    await check("welcome");
    await button(page, ta["welcome.start"]).click();
    await page.getByRole("checkbox", { name: ta["home.selectAll"] }).waitFor();
    expect(await texts(page, ".action-bar button")).toEqual([ta["home.finish"], ta["home.installAll"]]);
    await check("home");
  });
});
