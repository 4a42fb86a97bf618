// Releases for the window's tests: a copy of the built release, signed releases made by the
// release tool, and the engine tests' loopback release server with faults
// (engine/tests/fixtures/release_server.py) serving one of them.
import { spawn, execFileSync } from "node:child_process";
import { cpSync, readFileSync, writeFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { join } from "node:path";
import { BUILD, ROOT } from "./built.mjs";

export const BUILT_RELEASE = join(BUILD, "share/kelo-office-installer");

/** A copy of the built release in `folder`, to change as a test needs. */
export function copyRelease(folder) {
  cpSync(BUILT_RELEASE, folder, { recursive: true });
  return folder;
}

/**
 * Signs the built packages (or the apps of another unsigned catalogue) into
 * `folder` with the build's keys; `args` go to "sign".
 */
export function signRelease(folder, args, apps = join(BUILD, "engine/unsigned/catalog.json")) {
  execFileSync(join(BUILD, "bin/kelo-release"), [
    "sign", join(BUILD, "keys"), "--apps", apps, ...args, folder,
  ], { stdio: "ignore" });
  return folder;
}

/** Changes one signed checksum of a release's catalogue: its signature no longer holds. */
export function spoilSignature(folder) {
  const file = join(folder, "catalog.json");
  const catalogue = JSON.parse(readFileSync(file, "utf8"));
  const app = catalogue.signed.apps[0];
  app.sha256 = (app.sha256[0] === "0" ? "1" : "0") + app.sha256.slice(1);
  writeFileSync(file, JSON.stringify(catalogue));
}

/** Serves `folder` on a loopback port with the faults of `plan` ({path: [fault, ...]}). */
export async function startReleaseServer(folder, workFolder, plan) {
  const planFile = join(workFolder, "plan.json");
  writeFileSync(planFile, JSON.stringify(plan));
  const server = spawn("python3", [
    join(ROOT, "engine/tests/fixtures/release_server.py"), folder, planFile, join(workFolder, "stats.json"),
  ], { stdio: ["pipe", "pipe", "inherit"] });
  const firstLine = await new Promise((resolve, reject) => {
    createInterface({ input: server.stdout }).once("line", resolve);
    server.once("exit", () => reject(new Error("the release server did not start")));
  });
  return {
    url: `http://127.0.0.1:${Number(firstLine)}`,
    /** Lets every download held by a "hold:N" fault go on, and those to come pass. */
    release() {
      server.stdin.write("release\n");
    },
    stop() {
      server.stdin.end();
      server.kill();
    },
  };
}
