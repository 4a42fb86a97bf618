// A user updates two apps on the home screen and cancels one of them while it
// downloads: that app keeps its version and files, the other is updated. The
// window starts as `make run OFFER_UPDATES=1` starts it. The engine of the build
// tree holds Scribo's download after its first bytes until it is cancelled
// (KELO_ENGINE_HOLD), so the cancel lands during that download on a machine of
// any speed, and the test waits for what the window shows, never for a time.
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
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
    sandbox.env.KELO_ENGINE_HOLD = "scribo";
    installer = await openInstaller(sandbox, { offerUpdates: true });
    const { page } = installer;
    await page.startToHome();
    await page.see("Update Available - v6.1");
    await page.see("Update Available - v5.1");
    await page.press("Update All");

    const scribo = () => page.card("Kelo Scribo");
    await page.until("Scribo's download to show", async () => /\d+\.\d MB of \d+\.\d MB/.test(await (await scribo()).getText()));
    await page.press("Cancel", scribo);
    await page.press("Cancel Installation", await page.dialog("Confirm Cancellation"));

    // Vistro's update follows, and when the run ends the cards return to their idle
    // forms ("Cancelled" shows on Scribo's card only while Vistro's update lasts).
    await page.until("the run to end", async () => (await page.texts(".action-bar button")).includes("Finish"), 60_000);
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
    // The cancel stopped the held download itself, not a later step.
    assert.match(readFileSync(join(sandbox.engineHome, "logs/engine.log"), "utf8"), /scribo: download cancelled/);
  } finally {
    await installer?.close("update");
    sandbox.remove();
  }
});
