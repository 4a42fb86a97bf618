// Screens and dialogs that the simulated engine never brings up, reached
// through a scripted stand-in for the host's bridge: the loading screen and its
// failure, the out-of-date notice and the required-components question.
import { describe, expect, it } from "vitest";
import { installFakeHost, sampleApps, sampleHello, type HostScript } from "./fake-host";
import { flowsOfThisFile } from "./flows";
import { scriptsFetched, type Flow } from "./harness";

const flows = flowsOfThisFile("checked");

async function open(name: string, script: HostScript): Promise<Flow> {
  return flows.open(name, "", async (context) => {
    const page = context.pages()[0] ?? (await context.newPage());
    await installFakeHost(page, script);
  });
}

const updateCheck = (fields = {}) => ({ records: [{ v: 1, type: "update-check-result", apps: [], ...fields }] });

describe("with the host's bridge", () => {
  it("shows the loading skeleton after an early Start, then why the catalogue failed, with Try again and Export logs", async () => {
    const { page, check } = await open("loading", {
      replies: {
        hello: { delayMs: 4000, failure: "failed to launch engine: No such file or directory" },
        "export-logs": { failure: "failed to launch engine: No such file or directory" },
      },
    });
    await page.getByRole("button", { name: "Start" }).click();
    const skeleton = page.getByRole("status", { name: "Loading" });
    expect(await skeleton.getAttribute("aria-busy")).toBe("true");
    await check("loading");
    const alert = page.getByRole("alert");
    await alert.waitFor({ timeout: 10_000 });
    expect(await alert.locator(".loading-failure-title").textContent()).toBe("The apps couldn't be loaded.");
    expect(await alert.locator("code").textContent()).toBe("failed to launch engine: No such file or directory");
    expect(await alert.getByRole("button").allTextContents()).toEqual(["Try again", "Export logs"]);
    await check("loading-error");
    // The keyboard reaches both ways on.
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Try again");
    await alert.getByRole("button", { name: "Export logs" }).click();
    await alert.getByRole("button", { name: "Retry export" }).waitFor({ timeout: 10_000 });
    await alert.getByRole("button", { name: "Try again" }).click();
    await skeleton.waitFor();
    await alert.waitFor({ timeout: 10_000 });
    flows.expectProblems([
      "console: catalog prefetch failed: failed to launch engine: No such file or directory",
      "console: log export failed: failed to launch engine: No such file or directory",
    ]);
  });

  it("keeps everything behind a dialog out of reach, and a dialog closes every menu", async () => {
    const retired = { reason: "expired", expiresOn: "2026-07-01", downloadUrl: "https://kelo.example/download" };
    const installed = sampleApps().map((app) => ({ ...app, installedVersion: app.latestVersion, installedPath: "/x" }));
    const { page } = await open("inert", {
      replies: {
        hello: { records: [sampleHello({ apps: installed })] },
        "check-updates": { delayMs: 3000, ...updateCheck({ installerRetired: retired }) },
      },
    });
    await page.getByRole("button", { name: "Start" }).click();
    await page.getByRole("button", { name: "More options" }).first().click();
    const menu = page.getByRole("menu");
    await menu.waitFor();
    const dialog = page.getByRole("dialog", { name: "This installer is out of date" });
    await dialog.waitFor({ timeout: 10_000 });
    expect(await menu.count()).toBe(0);
    // A press on the dialog's text or on the overlay, then Tab: the focus stays in the dialog.
    for (const press of [() => dialog.locator(".dlg-desc").first().click(), () => page.mouse.click(5, 5)]) {
      await press();
      for (let i = 0; i < 3; i++) {
        await page.keyboard.press("Tab");
        expect(await page.evaluate(() => document.activeElement?.closest('[role="dialog"]') !== null)).toBe(true);
      }
    }
    expect(await page.locator(".content").evaluate((element) => (element as HTMLElement).inert)).toBe(true);
  });

  it("fetches the screens', dialogs' and other language's chunks while the welcome screen idles, and never the simulated engine", async () => {
    const { page } = await open("chunks", { replies: { hello: { records: [sampleHello()] }, "check-updates": updateCheck() } });
    const fetched = scriptsFetched(page);
    // The Tamil texts too: the language choice offers them, and a switch should not wait for them.
    const views = ["/assets/HomeScreen.js", "/assets/WizardScreen.js", "/assets/DialogHost.js", "/assets/ta.js"];
    await expect.poll(fetched, { timeout: 10_000 }).toEqual(expect.arrayContaining(views));
    expect(await page.getByRole("button", { name: "Start" }).isVisible()).toBe(true);
    const scripts = await fetched();
    expect(scripts).not.toContain("/assets/simulated-client.js");
    await page.getByRole("button", { name: "Start" }).click();
    await page.getByRole("checkbox", { name: "Select All" }).waitFor();
    expect(await fetched()).not.toContain("/assets/simulated-client.js");
  });

  it("keeps the out-of-date notice over the page, with only its download button", async () => {
    const retired = { reason: "expired", expiresOn: "2026-07-01", downloadUrl: "https://kelo.example/download" };
    const { page, check } = await open("retired", {
      replies: { hello: { records: [sampleHello({ installerRetired: retired })] } },
    });
    const dialog = page.getByRole("dialog", { name: "This installer is out of date" });
    await dialog.waitFor();
    expect(await dialog.locator(".dlg-desc").allTextContents()).toEqual([
      "It expired on 2026-07-01, so it can no longer fetch the apps.",
      "Download a current installer to continue.",
    ]);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Get the latest installer");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Get the latest installer");
    await page.mouse.click(5, 5);
    expect(await dialog.isVisible()).toBe(true);
    await check("retired-dialog");
  });

  it("asks before installing missing runtime components, and Cancel stays on the location", async () => {
    const { page, check } = await open("dependency", {
      replies: {
        hello: { records: [sampleHello({ capabilities: ["install", "skip-terms"] })] },
        "check-updates": updateCheck({ missingFrameworks: ["vclibs", "winappruntime"] }),
        "disk-free": { records: [{ v: 1, type: "disk-free-result", freeBytes: 64 * 2 ** 30 }] },
      },
    });
    await page.getByRole("button", { name: "Start" }).click();
    await page.getByRole("button", { name: "Install All" }).click();
    await page.getByText("64.00 GB", { exact: true }).waitFor();
    expect(await page.getByText("Fixed (App Store)", { exact: true }).count()).toBe(1);
    await page.getByRole("button", { name: "Install", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Install required components" });
    expect(await dialog.locator(".dlg-desc").textContent()).toContain(
      "aren't installed on this PC: Visual C++ Libraries, Windows App Runtime. They will be installed first.",
    );
    await check("dependency-dialog");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    expect(await page.getByRole("heading", { name: "Select Installation Location" }).isVisible()).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Install");
  });
});
