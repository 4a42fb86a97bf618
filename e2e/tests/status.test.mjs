// What the installer tells a user in its real window when the release server
// on loopback is stopped and restarted, stalls during a download, or serves a
// catalogue whose signature no longer holds to a card's update.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { BUILD, ENGINE, engineSilently, runToEnd } from "../lib/built.mjs";
import { openGate } from "../lib/gate.mjs";
import { openInstaller } from "../lib/installer.mjs";
import { copyRelease, signRelease, spoilSignature, startReleaseServer } from "../lib/release.mjs";
import { makeSandbox } from "../lib/sandbox.mjs";

test("offline with the kept catalogue: said in one line, Install refused, cleared once the server is back", { timeout: 120_000 }, async () => {
  const sandbox = makeSandbox("status-offline");
  const server = await startReleaseServer(copyRelease(join(sandbox.root, "release")), sandbox.root, {});
  const gate = await openGate(server.url);
  Object.assign(sandbox.env, { KELO_ENGINE_SOURCE: gate.url });
  let installer;
  try {
    // One answer while the server is up keeps a verified copy of the catalogue.
    const first = await runToEnd(ENGINE, ["hello"], sandbox.env);
    assert.equal(first.status, 0, first.stderr);
    await gate.close();

    installer = await openInstaller(sandbox);
    const { page } = installer;
    await page.startToHome();
    const line = await page.until("the offline line", async () => (await page.texts(".offline-notice"))[0]);
    assert.match(line, /^Offline: the download server can't be reached\.( Last checked .+\.)?Try again$/);
    await page.press("Install All");
    await page.see(
      "Nothing can be installed or updated while the download server can't be reached. Check your connection, then press Try again.",
    );
    assert.deepEqual(await page.texts(".terms-box"), [], "the wizard does not start");

    await gate.reopen();
    await page.press("Try again");
    await page.until("the offline line to go", async () => (await page.texts(".offline-notice")).length === 0);
    await page.press("Dismiss");
    await page.press("Install All");
    await page.until("the terms", async () => (await page.texts(".terms-box")).length === 1);
  } finally {
    await installer?.close("status-offline");
    await gate.close().catch(() => {});
    server.stop();
    sandbox.remove();
  }
});

test("a download the server stalls waits for it with what arrived, then retries and installs", { timeout: 120_000 }, async () => {
  const sandbox = makeSandbox("status-stall");
  const server = await startReleaseServer(copyRelease(join(sandbox.root, "release")), sandbox.root, {
    "packages/vistro-5.0.tar.gz": ["stall:1000000", "ok"],
  });
  // The engine gives up on the silent connection after 9 s: longer than the page waits before saying so.
  Object.assign(sandbox.env, {
    KELO_ENGINE_SOURCE: server.url,
    KELO_ENGINE_STALL_SECONDS: "9",
    KELO_ENGINE_RETRY_DELAY_MS: "3000",
  });
  let installer;
  try {
    installer = await openInstaller(sandbox, { rate: 512 * 1024 });
    const { page } = installer;
    await page.startToHome();
    await page.tick("Kelo Vistro");
    await page.press("Install Selected");
    await page.acceptTerms();
    await page.see("Available on This Drive:");
    await page.press("Install");
    const status = async () => (await page.texts(".install-row .inline-status"))[0] ?? "";
    const stalled = await page.until("the wait for the server", async () => {
      const text = await status();
      return /^Waiting for the server\.\.\. [\d.]+ MB of 2\.8 MB received$/.test(text) && text;
    }, 30_000);
    const [received] = stalled.match(/[\d.]+ MB of 2\.8 MB/);
    // The retry keeps what had arrived on screen.
    await page.until("the retry", async () => (await status()) === `Retrying download... ${received} received`, 30_000);
    await page.see("Installation Success!", 60_000);
    await page.seeTexts(".result-list li", ["Kelo Vistrov5.0 Installed"]);
    await page.until("where the app went", async () =>
      (await page.texts(".finish-location"))[0] === `Installed in ${sandbox.defaultInstallDir}`,
    );
  } finally {
    await installer?.close("status-stall");
    server.stop();
    sandbox.remove();
  }
});

/** A signed release in `folder` that offers Scribo's next version, made with the build's keys. */
function newerRelease(folder, work) {
  const unsigned = join(BUILD, "engine/unsigned");
  const catalogue = JSON.parse(readFileSync(join(unsigned, "catalog.json"), "utf8"));
  for (const app of catalogue.apps) {
    app.package = join(unsigned, app.package);
    if (app.id === "scribo") app.latestVersion = "6.1";
  }
  const apps = join(work, "newer-catalog.json");
  writeFileSync(apps, JSON.stringify(catalogue));
  return signRelease(folder, ["--version", "now", "--expires-days", "30"], apps);
}

test("a card's update refused for its signature says why and offers Export logs", { timeout: 120_000 }, async () => {
  const sandbox = makeSandbox("status-card-update");
  let installer;
  try {
    await engineSilently(sandbox.env, ["install", "--apps", "scribo"]);
    const release = newerRelease(join(sandbox.root, "release"), sandbox.root);
    Object.assign(sandbox.env, { KELO_ENGINE_SOURCE: release });
    installer = await openInstaller(sandbox);
    const { page } = installer;
    await page.startToHome();
    await page.see("Update Available - v6.1");
    // The catalogue on show was verified; the one the update reads is not.
    spoilSignature(release);
    const scribo = () => page.card("Kelo Scribo");
    await page.press("Update", scribo);
    await page.see("The download isn't correctly signed, so it wasn't installed.", 60_000, await scribo());
    assert.ok(await page.hasButton("Update again", await scribo()));
    await page.press("Export logs", scribo);
    await page.see("Log bundle saved", 30_000);
  } finally {
    await installer?.close("status-card-update");
    sandbox.remove();
  }
});
