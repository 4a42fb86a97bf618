// A user starts an installation, closes the window choosing to let it finish in
// the background, and opens the installer again while it still goes: every app
// of that run shows as busy (the one downloading with its bytes), Select All and
// Install All leave them out, and when the run ends the page shows them
// installed by itself. The release server holds Scribo's download after its
// first megabyte until the test lets it go, so the run is still going however
// fast or slow the machine is.
import assert from "node:assert/strict";
import { join } from "node:path";
import { test } from "node:test";
import { By } from "selenium-webdriver";
import { enginePids, installedApps } from "../lib/built.mjs";
import { openInstaller } from "../lib/installer.mjs";
import { copyRelease, startReleaseServer } from "../lib/release.mjs";
import { makeSandbox } from "../lib/sandbox.mjs";

/** The status line of an app's card while another engine works on it. */
const backgroundStatus = async (page, name) => (await page.card(name)).findElement(By.css(".inline-status")).getText();

test("a run finishing in the background shows on reopening and refreshes the page when it ends", { timeout: 180_000 }, async () => {
  const sandbox = makeSandbox("background");
  const server = await startReleaseServer(copyRelease(join(sandbox.root, "release")), sandbox.root, {
    "packages/scribo-6.0.tar.gz": ["hold:1000000"],
  });
  // The engine waits on the held download rather than calling it a stall.
  Object.assign(sandbox.env, { KELO_ENGINE_SOURCE: server.url, KELO_ENGINE_STALL_SECONDS: "600" });
  let first;
  let second;
  try {
    first = await openInstaller(sandbox);
    let { page } = first;
    await page.startToHome();
    await page.tick("Kelo Scribo");
    await page.tick("Kelo Vistro");
    await page.press("Install Selected");
    await page.acceptTerms();
    await page.see("Available on This Drive:");
    await page.press("Install");
    await page.until("Scribo's held download", async () =>
      /[\d.]+ MB of [\d.]+ MB/.test((await page.texts(".install-row .inline-status"))[0] ?? ""), 30_000);

    first.pressCloseButton();
    const dialog = await page.dialog("Still working on your apps");
    const closeButton = await dialog.findElement(By.xpath('.//button[normalize-space(.)="Close and Finish in Background"]'));
    // The window goes with the click, so its answer may never come: the window's end tells.
    await closeButton.click().catch(() => {});
    await first.untilWindowGone();
    await first.close("background-closed", { engines: "keep" });
    assert.equal(enginePids(sandbox.engineHome, "run").length, 1, "the run goes on without its window");

    second = await openInstaller(sandbox);
    ({ page } = second);
    await page.startToHome();
    for (const name of ["Kelo Scribo", "Kelo Vistro"]) {
      await page.see("Working in the background...", undefined, await page.card(name));
    }
    await page.until("Scribo's bytes", async () => /^1\.0 MB of [\d.]+ MB$/.test(await backgroundStatus(page, "Kelo Scribo")));
    assert.equal(await backgroundStatus(page, "Kelo Vistro"), "Waiting...");
    for (const name of ["Kelo Tabulo", "Kelo Pagino"]) {
      assert.ok(await page.hasButton("Install", await page.card(name)), `${name} can still be installed`);
    }

    // Select All takes in only the apps nobody works on.
    await page.tick("Select All");
    const ticked = await page.driver.executeScript(
      "return [...document.querySelectorAll('.app-card [role=checkbox][aria-checked=true]')].map((box) => box.getAttribute('aria-label'));",
    );
    assert.deepEqual(ticked, ["Kelo Tabulo", "Kelo Pagino"]);
    await page.see("2 apps selected");
    await page.press("Select All");
    // Install All too.
    await page.press("Install All");
    await page.acceptTerms();
    await page.see("Kelo Tabulo, Kelo Pagino");
    // Back on the home screen with those two chosen.
    await page.press("Customise");
    await page.see("2 apps selected");

    // The run goes on and ends: the page learns so by itself.
    server.release();
    await page.until("both apps to show as installed", async () => {
      for (const name of ["Kelo Scribo", "Kelo Vistro"]) {
        const card = await page.card(name);
        if (!(await page.hasButton("Open", card)) || (await card.getText()).includes("Working in the background...")) return false;
      }
      return true;
    }, 60_000);
    assert.deepEqual(Object.keys(installedApps(sandbox.engineHome)).sort(), ["scribo", "vistro"]);
    assert.deepEqual(enginePids(sandbox.engineHome, "run"), []);
  } finally {
    await second?.close("background");
    // Ends the background engine too, should the second window never have opened.
    await first?.close("background-closed");
    server.stop();
    sandbox.remove();
  }
});
