// Screens and dialogs that the simulated engine never brings up, reached
// through a scripted stand-in for the host's bridge: the loading screen and its
// failure, the out-of-date notice and the required-components question.
import { describe, expect, it } from "vitest";
import { installFakeHost, sampleHello, type HostScript } from "./fake-host";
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
  it("shows the loading skeleton after an early Start, then why the catalogue failed", async () => {
    const { page, check } = await open("loading", {
      replies: { hello: { delayMs: 4000, failure: "failed to launch engine: No such file or directory" } },
    });
    await page.getByRole("button", { name: "Start" }).click();
    const skeleton = page.getByRole("status", { name: "Loading" });
    expect(await skeleton.getAttribute("aria-busy")).toBe("true");
    await check("loading");
    const alert = page.getByRole("alert");
    await alert.waitFor({ timeout: 10_000 });
    expect(await alert.locator("p").textContent()).toBe("Something went wrong.");
    expect(await alert.locator("code").textContent()).toBe("failed to launch engine: No such file or directory");
    expect(await page.getByRole("button").count()).toBe(0);
    // Only the column's 12-pixel gap between the message and the failure's text.
    const [message, detail] = await alert.locator("p, code").evaluateAll((elements) =>
      elements.map((element) => element.getBoundingClientRect()),
    );
    expect(detail!.top - message!.bottom).toBe(12);
    await check("loading-error");
    flows.expectProblems(["console: catalog prefetch failed: failed to launch engine: No such file or directory"]);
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
