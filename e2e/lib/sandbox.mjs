// A folder of its own for each test: the engine's data folder, a home and XDG
// folders for the window's web data, and a stand-in desktop opener.
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

// The host opens apps and folders with `gio open <file URI>`, found through
// PATH. This one only notes each call, one line of tab-separated arguments.
const STAND_IN_GIO = `#!/bin/sh
printf '%s\\t' "$@" >> "$KELO_E2E_OPENED"
printf '\\n' >> "$KELO_E2E_OPENED"
`;

export function makeSandbox(name) {
  const root = mkdtempSync(join(tmpdir(), `kelo-e2e-${name}-`));
  const engineHome = join(root, "engine");
  const user = join(root, "user");
  const bin = join(root, "bin");
  const opened = join(root, "opened.log");
  for (const folder of [engineHome, user, bin]) mkdirSync(folder);
  writeFileSync(join(bin, "gio"), STAND_IN_GIO);
  chmodSync(join(bin, "gio"), 0o755);

  const env = { ...process.env };
  // Whatever the desktop session says, the installer talks only to this sandbox.
  delete env.KELO_ENGINE_CATALOG;
  delete env.KELO_ENGINE_RATE;
  delete env.KELO_ENGINE_SOURCE;
  delete env.KELO_ENGINE_STALL_SECONDS;
  delete env.KELO_ENGINE_RETRY_DELAY_MS;
  Object.assign(env, {
    KELO_ENGINE_HOME: engineHome,
    KELO_E2E_OPENED: opened,
    HOME: user,
    XDG_DATA_HOME: join(user, "data"),
    XDG_CACHE_HOME: join(user, "cache"),
    XDG_CONFIG_HOME: join(user, "config"),
    PATH: `${bin}:${env.PATH ?? "/usr/bin:/bin"}`,
  });

  return {
    root,
    engineHome,
    /** The engine's default install location (`defaultInstallDir` of "hello"). */
    defaultInstallDir: join(engineHome, "apps"),
    env,
    /** The argument lists the stand-in opener was called with, in order. */
    openedCalls() {
      if (!existsSync(opened)) return [];
      return readFileSync(opened, "utf8")
        .split("\n")
        .filter((line) => line !== "")
        .map((line) => line.replace(/\t$/, "").split("\t"));
    },
    remove() {
      // A process ended just before may still be letting go of its files.
      rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
    },
  };
}
