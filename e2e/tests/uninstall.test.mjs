// A user removes an installed app from its card's menu: its files go, and the
// card offers Install again.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { engineSilently, installedApps } from "../lib/built.mjs";
import { openInstaller } from "../lib/installer.mjs";
import { makeSandbox } from "../lib/sandbox.mjs";

test("uninstalls an app: its files are removed and the card offers Install again", { timeout: 120_000 }, async () => {
  const sandbox = makeSandbox("uninstall");
  const location = join(sandbox.root, "Programs");
  let installer;
  try {
    await engineSilently(sandbox.env, ["install", "--apps", "tabulo,vistro", "--install-dir", location]);
    // A folder the user keeps beside the apps stays where it is.
    mkdirSync(join(location, "My files"));
    installer = await openInstaller(sandbox);
    const { page } = installer;
    await page.startToHome();
    const tabulo = () => page.card("Kelo Tabulo");
    await page.see("Installed on this device", undefined, await tabulo());
    await page.press("More options for Kelo Tabulo", tabulo);
    await page.press("Uninstall");
    const dialog = await page.dialog("Confirm Uninstall");
    assert.match(await dialog.getText(), /Uninstalling Kelo Tabulo will delete/);
    await page.press("Uninstall", dialog);

    await page.until("Tabulo's card to offer Install", async () => page.hasButton("Install", await tabulo()), 30_000);
    assert.doesNotMatch(await (await tabulo()).getText(), /Installed on this device/);
    await page.see("Installed on this device", undefined, await page.card("Kelo Vistro"));

    assert.deepEqual(Object.keys(installedApps(sandbox.engineHome)), ["vistro"]);
    assert.equal(existsSync(join(location, "Kelo Tabulo")), false, "Tabulo's folder is gone");
    assert.deepEqual(readdirSync(location).sort(), ["Kelo Vistro", "My files"]);
  } finally {
    await installer?.close("uninstall");
    sandbox.remove();
  }
});
