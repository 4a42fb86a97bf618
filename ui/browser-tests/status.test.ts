// What the user is told in Debian's Chromium when the download server is out
// of reach, a download stalls or starts again, a card's update fails, a check
// finds nothing, and another engine's run goes on: the simulated engine's
// scenarios for each, checked with axe-core.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { ta } from "../i18n/ta";
import { flowsOfThisFile } from "./flows";

const flows = flowsOfThisFile("checked");

const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });
const seen = (page: Page, text: string | RegExp, timeout = 15_000) =>
  page.getByText(text, { exact: typeof text === "string" }).first().waitFor({ timeout });

async function startToHome(page: Page) {
  await page.locator(".welcome-app-name").first().waitFor();
  await button(page, "Start").click();
  await page.getByRole("checkbox", { name: "Select All" }).waitFor();
}

/** From the home screen through terms and location to the installation of one app. */
async function installOne(page: Page, name: string) {
  await page.getByRole("checkbox", { name }).click();
  await button(page, "Install Selected").click();
  await page.locator(".terms-box").evaluate((box) => box.scrollTo(0, box.scrollHeight));
  await page.getByRole("checkbox", { name: "I have read and agree to the Terms and Conditions." }).check();
  await button(page, "Continue").click();
  await seen(page, "Available on This Drive:");
  await button(page, "Install").click();
}

describe("the page tells the user", () => {
  it("that it is offline, refuses Install before the wizard, and clears the line when the server answers", async () => {
    const { page, check } = await flows.open("offline", "?offline=recover");
    await startToHome(page);
    const line = page.locator(".offline-notice");
    await expect.poll(() => line.textContent()).toMatch(/^Offline: the download server can't be reached\. Last checked .+\.Try again$/);
    await check("home-offline");
    await button(page, "Install All").click();
    await seen(page, "Nothing can be installed or updated while the download server can't be reached. Check your connection, then press Try again.");
    expect(await page.getByRole("checkbox", { name: "I have read and agree to the Terms and Conditions." }).count()).toBe(0);
    await check("install-refused");
    // The simulated server answers from the third question on (the page may have asked once by itself).
    for (let asked = 0; asked < 2 && (await line.count()) > 0; asked++) {
      await line.getByRole("button", { name: "Try again" }).click();
      // Its answer has come once the button is back or the line has gone.
      await page.waitForFunction(() => !document.querySelector(".offline-notice button:disabled"));
    }
    await line.waitFor({ state: "detached", timeout: 10_000 });
    await button(page, "Dismiss").click();
    await button(page, "Install All").click();
    await page.locator(".terms-box").waitFor();
  });

  it("in Tamil, that the apps could not be loaded and what to do, with the transport's words behind Details", async () => {
    const { page, check } = await flows.open("no-catalogue-ta", "?fail=network", undefined, "ta-IN");
    flows.expectProblems([
      "console: catalog prefetch failed: Couldn't connect to server (http://127.0.0.1:18799/roots/2.json)",
    ]);
    await seen(page, ta["loading.failed"]);
    await page.getByRole("button", { name: ta["welcome.start"], exact: true }).click();
    const alert = page.getByRole("alert");
    await alert.getByText(ta["loading.whatToDo"]).waitFor();
    // The brand and the language choice stay; the transport's words wait behind Details.
    expect(await page.getByRole("radiogroup").count()).toBe(1);
    expect(await page.locator(".brand").count()).toBe(1);
    const reason = alert.getByText("Couldn't connect to server", { exact: false });
    expect(await reason.isVisible()).toBe(false);
    await check("loading-failed-ta");
    await alert.getByText(ta["loading.details"], { exact: true }).click();
    expect(await reason.isVisible()).toBe(true);
    await check("loading-failed-details");
  });

  it("that a stalled download waits for the server with what arrived, and keeps it on the retry", async () => {
    const { page, check } = await flows.open("stall", "?stall=1");
    await startToHome(page);
    await installOne(page, "Kelo Vistro");
    const status = page.locator(".install-row .inline-status");
    await expect.poll(() => status.textContent(), { timeout: 10_000 }).toMatch(/^\d+ MB of 537 MB · [\d.]+ MB\/s · about \d+ s left$/);
    await expect
      .poll(() => status.textContent(), { timeout: 15_000 })
      .toBe("Waiting for the server... 268 MB of 537 MB received");
    await check("stalled");
    await expect.poll(() => status.textContent(), { timeout: 15_000 }).toBe("Retrying download... 268 MB of 537 MB received");
    await seen(page, "Installation Success!", 30_000);
    await seen(page, "Installed in /Applications");
    await check("finish-location");
  });

  it("that a download starts again from the beginning instead of jumping back", async () => {
    const { page } = await flows.open("restart", "?stall=restart");
    await startToHome(page);
    await installOne(page, "Kelo Vistro");
    await seen(page, /^Starting the download again from the beginning\.\.\. \d+ MB of 537 MB$/, 30_000);
  });

  it("why a card's update failed, with Export logs", async () => {
    const { page, check } = await flows.open("card-update-failed", "?scenario=updates&fail=signature_failed");
    await startToHome(page);
    const scribo = page.locator(".app-card", { hasText: "Kelo Scribo" });
    await scribo.getByRole("button", { name: "Update Kelo Scribo", exact: true }).click();
    const alert = scribo.getByRole("alert");
    await alert.waitFor({ timeout: 15_000 });
    expect(await alert.textContent()).toContain("The download isn't correctly signed, so it wasn't installed.");
    await scribo.getByRole("button", { name: "Update again: Kelo Scribo" }).waitFor();
    await check("card-update-failed");
    await alert.getByRole("button", { name: "Export logs" }).click();
    await seen(page, "Log bundle saved");
  });

  it("that every app is up to date after a check that found nothing", async () => {
    const { page, check } = await flows.open("up-to-date", "?scenario=alldone");
    await startToHome(page);
    await button(page, "Check for updates").waitFor({ timeout: 10_000 });
    await button(page, "Check for updates").click();
    await seen(page, "All apps are up to date.");
    await check("up-to-date");
  });

  it("which apps another engine is working on, until its run ends", async () => {
    const { page, check } = await flows.open("background-run", "?scenario=installed&background=1");
    await startToHome(page);
    const pagino = page.locator(".app-card", { hasText: "Kelo Pagino" });
    await pagino.getByText("Working in the background...").waitFor();
    expect(await page.getByRole("checkbox", { name: "Kelo Pagino" }).getAttribute("aria-disabled")).toBe("true");
    // The only app not installed is busy: there is nothing for Install All to take.
    expect(await page.locator(".action-bar button").allTextContents()).not.toContain("Install All");
    await check("background-run");
    await pagino.getByRole("button", { name: "Open Kelo Pagino", exact: true }).waitFor({ timeout: 15_000 });
  });
});
