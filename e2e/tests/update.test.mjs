// A user updates two apps on the home screen and cancels one of them while it
// downloads: that app keeps its version and files, the other is updated. The
// window starts as `make run OFFER_UPDATES=1` starts it.
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { engineSilently, installedApps } from "../lib/built.mjs";
import { openInstaller } from "../lib/installer.mjs";
import { makeSandbox } from "../lib/sandbox.mjs";

test("cancels one app of an update during its download; the other is updated", { timeout: 120_000 }, async () => {
  const sandbox = makeSandbox("update");
  let installer;
  try {
    await engineSilently(sandbox.env, ["install", "--apps", "scribo,vistro"]);
    // About 6 s for Scribo's download, so the cancel lands while it runs.
    installer = await openInstaller(sandbox, { rate: 1024 * 1024, offerUpdates: true });
    const { page } = installer;
    await page.startToHome();
    await page.see("Update Available - v6.1");
    await page.see("Update Available - v5.1");
    await page.press("Update All");

    const scribo = () => page.card("Kelo Scribo");
    await page.until("Scribo's download to show", async () => /\d+\.\d MB of \d+\.\d MB/.test(await (await scribo()).getText()));
    await page.press("Cancel", scribo);
    await page.press("Cancel Installation", await page.dialog("Confirm Cancellation"));
    await page.see("Cancelled", undefined, await scribo());

    // When the run ends the cards return to their idle forms.
    await page.until("the run to end", async () => (await page.texts(".action-bar button")).includes("Finish"), 30_000);
    assert.ok(await page.hasButton("Update", await scribo()), "Scribo still offers its update");
    await page.see("Update Available - v6.1", undefined, await scribo());
    const vistro = await page.card("Kelo Vistro");
    assert.ok(await page.hasButton("Open", vistro));
    await page.see("v5.1", undefined, vistro);
    assert.equal(await page.texts(".update-badge").then((badges) => badges.join()), "Update Available - v6.1");

    const state = installedApps(sandbox.engineHome);
    assert.equal(state.scribo.version, "6.0");
    assert.equal(state.vistro.version, "5.1");
    assert.ok(existsSync(join(sandbox.defaultInstallDir, "Kelo Scribo/kelo-scribo")), "Scribo's files stay");
    assert.deepEqual(readdirSync(join(sandbox.engineHome, "cache")), [], "no partial download is left");
  } finally {
    await installer?.close("update");
    sandbox.remove();
  }
});
