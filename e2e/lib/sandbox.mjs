// A folder of its own for each test: the engine's data folder, a home and XDG
// folders for the window's web data, and a stand-in desktop opener.
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

// The host opens apps as the desktop does (GIO): an app's menu entry is started,
// anything else goes to the default program for its type. The sandbox's desktop
// names one such program, for folders and text files, that only notes each call:
// "open" and the path, tab-separated.
const RECORDING_OPENER = `#!/bin/sh
printf 'open\\t%s\\n' "$1" >> "$KELO_E2E_OPENED"
`;

function openerEntry(program) {
  return `[Desktop Entry]
Type=Application
Name=Recording opener
Exec=${program} %f
MimeType=inode/directory;text/plain;
NoDisplay=true
`;
}

export function makeSandbox(name) {
  const root = mkdtempSync(join(tmpdir(), `kelo-e2e-${name}-`));
  const engineHome = join(root, "engine");
  const user = join(root, "user");
  const bin = join(root, "bin");
  const opened = join(root, "opened.log");
  const applications = join(user, "data", "applications");
  const config = join(user, "config");
  for (const folder of [engineHome, user, bin, applications, config]) mkdirSync(folder, { recursive: true });
  writeFileSync(join(bin, "opener"), RECORDING_OPENER);
  chmodSync(join(bin, "opener"), 0o755);
  writeFileSync(join(applications, "kelo-e2e-opener.desktop"), openerEntry(join(bin, "opener")));
  writeFileSync(
    join(config, "mimeapps.list"),
    "[Default Applications]\ninode/directory=kelo-e2e-opener.desktop\ntext/plain=kelo-e2e-opener.desktop\n",
  );

  const env = { ...process.env };
  // Whatever the desktop session says, the installer talks only to this sandbox.
  delete env.KELO_ENGINE_CATALOG;
  delete env.KELO_ENGINE_RATE;
  delete env.KELO_ENGINE_HOLD;
  delete env.KELO_ENGINE_SOURCE;
  delete env.KELO_ENGINE_STALL_SECONDS;
  delete env.KELO_ENGINE_RETRY_DELAY_MS;
  Object.assign(env, {
    KELO_ENGINE_HOME: engineHome,
    KELO_E2E_OPENED: opened,
    HOME: user,
    XDG_DATA_HOME: join(user, "data"),
    XDG_CACHE_HOME: join(user, "cache"),
    XDG_CONFIG_HOME: config,
    XDG_STATE_HOME: join(user, "state"),
    PATH: `${bin}:${env.PATH ?? "/usr/bin:/bin"}`,
  });

  return {
    root,
    engineHome,
    /** The engine's default install location (`defaultInstallDir` of "hello"). */
    defaultInstallDir: join(engineHome, "apps"),
    env,
    /** Where the apps' menu entries go. */
    applications,
    /** What the stand-in app of this id noted of its starts ("… started in <folder>" lines). */
    appStarts(id) {
      const log = join(user, "state", "kelo-office", `${id}.log`);
      return existsSync(log) ? readFileSync(log, "utf8").split("\n").filter((line) => line !== "") : [];
    },
    /** The calls of the recording opener, in order: ["open", path]. */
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
