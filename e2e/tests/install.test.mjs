// A user installs two apps through the whole wizard, sees them installed after
// Done, and opens one.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { builtApps, installedApps } from "../lib/built.mjs";
import { openInstaller } from "../lib/installer.mjs";
import { makeSandbox } from "../lib/sandbox.mjs";

test("installs two apps through the wizard; after Done they show installed and open", { timeout: 120_000 }, async () => {
  const sandbox = makeSandbox("install");
  let installer;
  try {
    installer = await openInstaller(sandbox, { rate: 64 * 1024 * 1024 });
    const { page } = installer;
    await page.startToHome();
    await page.tick("Kelo Vistro");
    await page.tick("Kelo Pagino");
    await page.press("Install Selected");

    await page.see("Terms & Conditions");
    await page.acceptTerms();

    await page.see("Available on This Drive:");
    const { vistro, pagino } = builtApps();
    const mib = (bytes) => `${Math.round(bytes / 2 ** 20)} MB`;
    const kv = await page.texts(".kv");
    assert.deepEqual(kv.slice(0, 4), [
      "Applications Selected:Kelo Vistro, Kelo Pagino Customise",
      `Estimated Download Size:${mib(vistro.sizeBytes + pagino.sizeBytes)}`,
      `Estimated Space Required:${mib(vistro.requiredBytes + pagino.requiredBytes)}`,
      `Installation Location:${sandbox.defaultInstallDir} Change`,
    ]);
    assert.match(kv[4], /^Available on This Drive:\d+(\.\d\d)? [GM]B$/);
    await page.press("Install");

    await page.see("Installation Success!", 60_000);
    await page.seeTexts(".result-list li", ["Kelo Vistrov5.0 Installed", "Kelo Paginov2.3 Installed"]);
    for (const [id, name] of [["vistro", "Kelo Vistro"], ["pagino", "Kelo Pagino"]]) {
      const folder = join(sandbox.defaultInstallDir, name);
      assert.ok(existsSync(join(folder, `kelo-${id}`)), `${name}'s launcher on disk`);
      assert.ok(existsSync(join(folder, `lib/${id}-core.bin`)), `${name}'s payload on disk`);
    }
    const state = installedApps(sandbox.engineHome);
    assert.deepEqual(Object.keys(state).sort(), ["pagino", "vistro"]);
    assert.equal(state.vistro.version, "5.0");

    await page.press("Done");
    await page.seeTexts(".action-bar button", ["Finish", "Install All"]);
    for (const name of ["Kelo Vistro", "Kelo Pagino"]) {
      await page.see("Installed on this device", undefined, await page.card(name));
      assert.ok(await page.hasButton("Open", await page.card(name)), `${name} offers Open`);
    }
    for (const name of ["Kelo Scribo", "Kelo Tabulo"]) {
      assert.ok(await page.hasButton("Install", await page.card(name)), `${name} still offers Install`);
    }

    // Open starts the app from its menu entry; the stand-in app shows its read-me in the
    // desktop's viewer.
    assert.ok(existsSync(join(sandbox.applications, "com.kelo.office.vistro.desktop")), "vistro's menu entry");
    await page.press("Open", () => page.card("Kelo Vistro"));
    const vistroFolder = join(sandbox.defaultInstallDir, "Kelo Vistro");
    await page.until("the app to start", () => sandbox.appStarts("vistro").length > 0);
    assert.match(sandbox.appStarts("vistro")[0], new RegExp(` Kelo Vistro 5\\.0 started in ${vistroFolder}$`));
    await page.until("its read-me to be shown", () => sandbox.openedCalls().length > 0);
    assert.deepEqual(sandbox.openedCalls(), [["open", join(vistroFolder, "README.txt")]]);
  } finally {
    await installer?.close("install");
    sandbox.remove();
  }
});
