// Opens the built installer in its real WebKitGTK window through Debian's
// WebKitWebDriver, one driver per test so the window gets the test's own
// environment (sandbox, engine pace, catalogue). The host accepts automation
// only with KELO_AUTOMATION=1.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";
import { Capabilities } from "selenium-webdriver/lib/capabilities.js";
import { ENGINE, HOST, ROOT, sandboxProcesses } from "./built.mjs";
import { Page } from "./page.mjs";

const OUTPUT = join(ROOT, "e2e/test-output");

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.on("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

async function waitUntilReady(url, driverLog) {
  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    try {
      const reply = await fetch(`${url}/status`);
      if (reply.ok && (await reply.json()).value?.ready) return;
    } catch {
      // Not listening yet.
    }
    await sleep(100);
  }
  throw new Error(`WebKitWebDriver did not become ready at ${url}:\n${driverLog()}`);
}

/**
 * Starts the installer window for a sandbox. `rate` paces the engine's
 * downloads (bytes per second). With `offerUpdates` the window starts the way
 * `make run OFFER_UPDATES=1` starts it, through scripts/run.sh.
 */
export async function openInstaller(sandbox, { rate, offerUpdates = false } = {}) {
  const env = { ...sandbox.env, KELO_AUTOMATION: "1" };
  if (rate !== undefined) env.KELO_ENGINE_RATE = String(rate);
  const browser = offerUpdates
    ? { binary: join(ROOT, "scripts/run.sh"), args: [HOST] }
    : { binary: HOST, args: [] };
  if (offerUpdates) env.OFFER_UPDATES = "1";

  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  driverProcess.stdout.on("data", (chunk) => (log += chunk));
  driverProcess.stderr.on("data", (chunk) => (log += chunk));
  const exited = new Promise((done) => driverProcess.on("exit", done));

  let driver;
  try {
    await waitUntilReady(url, () => log);
    const capabilities = new Capabilities({ "webkitgtk:browserOptions": browser });
    driver = await WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
    await driver.getSession();
  } catch (error) {
    driverProcess.kill();
    await exited;
    throw error;
  }

  return {
    driver,
    page: new Page(driver),
    /**
     * Presses the window's close button, as far as the window can tell: the
     * message a window manager sends for it (e2e/lib/close_window.py).
     */
    pressCloseButton() {
      const host = sandboxProcesses(sandbox.engineHome).find(({ exe }) => exe === HOST);
      if (!host) throw new Error("the installer is not running");
      const windows = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(host.pid)], { encoding: "utf8" })
        .split("\n")
        .filter((line) => line !== "");
      if (windows.length !== 1) throw new Error(`the installer shows ${windows.length} windows, not one`);
      execFileSync("/usr/bin/python3", [join(ROOT, "e2e/lib/close_window.py"), windows[0]]);
    },
    /** Waits (bounded) until the installer's own process has ended. */
    async untilWindowGone() {
      const deadline = Date.now() + 20_000;
      while (sandboxProcesses(sandbox.engineHome).some(({ exe }) => exe === HOST)) {
        if (Date.now() > deadline) throw new Error("the installer window did not close");
        await sleep(100);
      }
    },
    /**
     * Keeps the last screen for review, ends the session and the driver, then
     * any engine left, unless `engines` is "keep" (a run left to finish in the
     * background goes on).
     */
    async close(name, { engines = "end" } = {}) {
      try {
        mkdirSync(OUTPUT, { recursive: true });
        writeFileSync(join(OUTPUT, `${name}.png`), await driver.takeScreenshot(), "base64");
      } catch {
        // No screen to keep: the session has already gone.
      }
      // Ending the session makes the driver end the host (it answers that the
      // window has gone), and the host's web processes follow; engines that
      // outlive the window, and anything else still running after a while,
      // are ended here.
      await driver.quit().catch(() => {});
      const others = () => sandboxProcesses(sandbox.engineHome).filter(({ pid }) => pid !== driverProcess.pid);
      const deadline = Date.now() + 10_000;
      while (others().some(({ exe }) => exe !== ENGINE) && Date.now() < deadline) await sleep(100);
      driverProcess.kill();
      await exited;
      const left = sandboxProcesses(sandbox.engineHome).filter(({ exe }) => engines !== "keep" || exe !== ENGINE);
      for (const { pid } of left) {
        try {
          process.kill(pid, "SIGKILL");
        } catch {
          // It ended on its own meanwhile.
        }
      }
    },
  };
}
