// The engine is killed in the middle of an installation: the wizard still ends
// on its results, and from there the user exports the logs and opens their folder.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { enginePids, installedApps } from "../lib/built.mjs";
import { openInstaller } from "../lib/installer.mjs";
import { makeSandbox } from "../lib/sandbox.mjs";

const STOPPED = "The installer stopped before it finished. Try again.";

test("an engine killed mid-run ends the wizard on its results; the logs export and their folder opens", { timeout: 120_000 }, async () => {
  const sandbox = makeSandbox("engine-stopped");
  let installer;
  try {
    installer = await openInstaller(sandbox, { rate: 1024 * 1024 });
    const { page } = installer;
    await page.startToHome();
    await page.tick("Kelo Scribo");
    await page.tick("Kelo Tabulo");
    await page.press("Install Selected");
    await page.acceptTerms();
    await page.see("Available on This Drive:");
    await page.press("Install");

    await page.until("Scribo's download to show", async () =>
      (await page.texts(".install-row")).some((row) => /^Kelo Scribo.*\d+\.\d MB of \d+\.\d MB/.test(row)),
    );
    const [engine, ...others] = enginePids(sandbox.engineHome, "run");
    assert.ok(engine && others.length === 0, "exactly one engine runs the installation");
    process.kill(engine, "SIGKILL");

    await page.see("No apps were installed");
    await page.seeTexts(".result-list li", [`Kelo Scribov6.0 Failed${STOPPED}`, `Kelo Tabulov11.0 Failed${STOPPED}`]);
    await page.see("0 Installed • 2 Failed");
    assert.deepEqual(installedApps(sandbox.engineHome), {});
    assert.equal(existsSync(join(sandbox.defaultInstallDir, "Kelo Scribo")), false);

    await page.press("Export logs");
    await page.see("Log bundle saved");
    const [bundle] = await page.texts(".log-export-path");
    assert.match(bundle, /\/exports\/KeloOfficeInstaller-logs-\d{8}-\d{6}\.zip$/);
    assert.equal(dirname(bundle), join(sandbox.engineHome, "exports"));
    assert.equal(readFileSync(bundle).subarray(0, 2).toString(), "PK", "the bundle is a zip archive");

    // The saved bundle's folder opens at once, and again from "Show in folder".
    const reveal = ["open", dirname(bundle)];
    await page.until("the folder to be opened", () => sandbox.openedCalls().length === 1);
    assert.deepEqual(sandbox.openedCalls(), [reveal]);
    await page.press("Show in folder");
    await page.until("the folder to be opened again", () => sandbox.openedCalls().length === 2);
    assert.deepEqual(sandbox.openedCalls(), [reveal, reveal]);
  } finally {
    await installer?.close("engine-stopped");
    sandbox.remove();
  }
});
