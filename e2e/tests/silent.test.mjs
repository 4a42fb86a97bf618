// Silent mode: the host hands its command line to the engine, opens no window
// and exits with the engine's status.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { HOST, installedApps, runToEnd } from "../lib/built.mjs";
import { makeSandbox } from "../lib/sandbox.mjs";

test("KeloOffice --silent install installs without a window and exits 0", { timeout: 60_000 }, async () => {
  const sandbox = makeSandbox("silent");
  try {
    const location = join(sandbox.root, "Programs");
    // No display at all: a window could not even be tried.
    const env = { ...sandbox.env, KELO_ENGINE_RATE: "1000000000" };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const result = await runToEnd(HOST, ["--silent", "install", "--apps", "scribo", "--install-dir", location], env);

    assert.deepEqual(result, { status: 0, signal: null, stdout: "", stderr: "" });
    assert.ok(existsSync(join(location, "Kelo Scribo/kelo-scribo")));
    const { scribo } = installedApps(sandbox.engineHome);
    assert.deepEqual([scribo.version, scribo.location], ["6.0", location]);
  } finally {
    sandbox.remove();
  }
});
