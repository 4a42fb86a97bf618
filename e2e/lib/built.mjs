// The built programs and the engine's data as the tests see them: paths, the
// engine's state file, and the processes of a sandbox.
import { spawn } from "node:child_process";
import { readFileSync, readdirSync, readlinkSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = resolve(here, "../..");
export const BUILD = resolve(process.env.KELO_BUILD_DIR ?? join(ROOT, "build"));
export const HOST = join(BUILD, "bin/KeloOffice");
export const ENGINE = join(BUILD, "bin/KeloOfficeInstaller");
export const CATALOG = join(BUILD, "share/kelo-office-installer/catalog.json");

/** The built catalogue's apps, by id. */
export function builtApps() {
  // The built catalogue is signed: its apps are in its "signed" part.
  const { apps } = JSON.parse(readFileSync(CATALOG, "utf8")).signed;
  return Object.fromEntries(apps.map((app) => [app.id, app]));
}

/** The installed apps of the engine's state file ({} before anything was installed). */
export function installedApps(engineHome) {
  try {
    return JSON.parse(readFileSync(join(engineHome, "state.json"), "utf8")).apps;
  } catch (error) {
    if (error.code === "ENOENT") return {};
    throw error;
  }
}

/** Runs a program to its end; resolves with its exit status and output. */
export function runToEnd(program, args, env) {
  return new Promise((done, fail) => {
    const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.on("error", fail);
    child.on("close", (status, signal) => done({ status, signal, stdout, stderr }));
  });
}

/**
 * The running processes started for one data folder: the driver, the host, its
 * web processes and its engines all inherit KELO_ENGINE_HOME, so the data folder
 * tells this test's processes from any other.
 */
export function sandboxProcesses(engineHome) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const env = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (!env.includes(`KELO_ENGINE_HOME=${engineHome}`)) continue;
      const args = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0");
      found.push({ pid: Number(entry), exe: readlinkSync(`/proc/${entry}/exe`), args });
    } catch {
      // The process ended while it was read.
    }
  }
  return found;
}

/** Ids of the running engine processes of one data folder that run the given verb. */
export function enginePids(engineHome, verb) {
  return sandboxProcesses(engineHome)
    .filter(({ exe, args }) => exe === ENGINE && args[1] === verb)
    .map(({ pid }) => pid);
}

/** Prepares a sandbox through the engine's own silent mode, at full speed (for example install, --apps, scribo). */
export async function engineSilently(env, args) {
  const result = await runToEnd(ENGINE, ["--silent", ...args], { ...env, KELO_ENGINE_RATE: "1000000000" });
  if (result.status !== 0) throw new Error(`engine --silent ${args.join(" ")}: status ${result.status}\n${result.stderr}`);
}
