// The installer on releases that are not the built one: a server that cuts a download, a
// catalogue whose signature does not hold, and an expired catalogue.
import { test } from "node:test";
import { join } from "node:path";
import { openInstaller } from "../lib/installer.mjs";
import { copyRelease, signRelease, spoilSignature, startReleaseServer } from "../lib/release.mjs";
import { makeSandbox } from "../lib/sandbox.mjs";

async function installVistro(page) {
  await page.startToHome();
  await page.tick("Kelo Vistro");
  await page.press("Install Selected");
  await page.acceptTerms();
  await page.see("Available on This Drive:");
  await page.press("Install");
}

test("a download cut by the server shows its retry, then installs", { timeout: 120_000 }, async () => {
  const sandbox = makeSandbox("release-retry");
  const server = await startReleaseServer(copyRelease(join(sandbox.root, "release")), sandbox.root, {
    "packages/vistro-5.0.tar.gz": ["cut:1000000", "ok"],
  });
  // A long pause before the retry, so that its text stays on the screen to be seen.
  Object.assign(sandbox.env, { KELO_ENGINE_SOURCE: server.url, KELO_ENGINE_RETRY_DELAY_MS: "3000" });
  let installer;
  try {
    installer = await openInstaller(sandbox);
    const { page } = installer;
    await installVistro(page);
    // The retry keeps the bytes that arrived before the cut on screen.
    await page.until("the retry with what arrived", async () =>
      /^Retrying download\.\.\. [\d.]+ MB of 2\.8 MB received$/.test((await page.texts(".install-row .inline-status"))[0] ?? ""),
    );
    await page.see("Installation Success!", 60_000);
    await page.seeTexts(".result-list li", ["Kelo Vistrov5.0 Installed"]);
  } finally {
    await installer?.close("release-retry");
    server.stop();
    sandbox.remove();
  }
});

test("a catalogue whose signature does not hold installs nothing and says why", { timeout: 120_000 }, async () => {
  const sandbox = makeSandbox("release-signature");
  const release = copyRelease(join(sandbox.root, "release"));
  Object.assign(sandbox.env, { KELO_ENGINE_SOURCE: release });
  let installer;
  try {
    installer = await openInstaller(sandbox, { rate: 64 * 1024 * 1024 });
    const { page } = installer;
    await page.startToHome();
    // The catalogue on show was verified; the one the run reads is not.
    spoilSignature(release);
    await page.tick("Kelo Vistro");
    await page.press("Install Selected");
    await page.acceptTerms();
    await page.see("Available on This Drive:");
    await page.press("Install");
    await page.see("No apps were installed", 60_000);
    await page.see("The download isn't correctly signed, so it wasn't installed.");
  } finally {
    await installer?.close("release-signature");
    sandbox.remove();
  }
});

test("an expired catalogue shows the out-of-date notice", { timeout: 120_000 }, async () => {
  const sandbox = makeSandbox("release-expired");
  const release = signRelease(join(sandbox.root, "release"), ["--version", "now", "--expires", "2021-03-04"]);
  Object.assign(sandbox.env, { KELO_ENGINE_SOURCE: release });
  let installer;
  try {
    installer = await openInstaller(sandbox);
    const { page } = installer;
    const notice = await page.dialog("This installer is out of date");
    await page.see("It expired on 2021-03-04, so it can no longer fetch the apps.", undefined, notice);
  } finally {
    await installer?.close("release-expired");
    sandbox.remove();
  }
});
