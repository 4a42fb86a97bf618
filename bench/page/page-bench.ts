// The page under a flood of engine records, in Debian's Chromium: a four-app
// installation step receiving 5,000 "progress" records per second for 10 s,
// each in a task of its own as the host delivers them, against a baseline
// measured in the same run (the same step for 10 s with no records). Prints
// main-thread long tasks (Long Tasks API, over 50 ms), frames, click latency
// and the records handled, then the first-load JavaScript's gzip size inside
// the host and in a plain browser, beside React's own in a build made now.

import type { Page } from "playwright-core";
import { installFakeHost, sampleApps, sampleHello, type HostScript, type StreamStats } from "../../ui/browser-tests/fake-host";
import { openFlow, serveDist } from "../../ui/browser-tests/harness";

const RATE = 5_000;
const SECONDS = 10;
const CLICKS = 20;

interface Measured {
  handled: number;
  seconds: number;
  longTasks: number[];
  frames: number;
  longestFrameGap: number;
  clickToHandler: number[];
  clickToFrame: number[];
}

/** Long tasks, frames and click timings, collected from before the page's own script runs. */
async function instrument(page: Page) {
  await page.addInitScript(() => {
    const probe = { longTasks: [] as number[], frames: 0, lastFrame: 0, longestFrameGap: 0, counting: false, clickToHandler: [] as number[], clickToFrame: [] as number[] };
    (window as unknown as { __probe: typeof probe }).__probe = probe;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) if (probe.counting) probe.longTasks.push(entry.duration);
    }).observe({ type: "longtask", buffered: false });
    const frame = (now: number) => {
      if (probe.counting) {
        probe.frames += 1;
        if (probe.lastFrame > 0) probe.longestFrameGap = Math.max(probe.longestFrameGap, now - probe.lastFrame);
        probe.lastFrame = now;
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    document.addEventListener(
      "mousedown",
      (event) => {
        if (!probe.counting) return;
        const handled = performance.now();
        probe.clickToHandler.push(handled - event.timeStamp);
        requestAnimationFrame(() => probe.clickToFrame.push(performance.now() - event.timeStamp));
      },
      true,
    );
  });
}

export interface BenchPaths {
  /** The built page. */
  dist: string;
  /** Where the runs' screenshots go. */
  output: string;
}

async function measure(
  paths: BenchPaths,
  label: string,
  run: HostScript["replies"][string] | undefined,
  stream: boolean,
): Promise<Measured> {
  const served = await serveDist(paths.dist);
  const script: HostScript = {
    replies: {
      hello: { records: [sampleHello({ capabilities: ["install", "skip-terms"] })] },
      "check-updates": { records: [{ v: 1, type: "update-check-result", apps: [] }] },
      "disk-free": { records: [{ v: 1, type: "disk-free-result", freeBytes: 2 ** 40 }] },
      ...(run ? { run } : {}),
    },
    ...(stream ? { stream: { recordsPerSecond: RATE, seconds: SECONDS, apps: sampleApps().map((app) => app.id) } } : {}),
  };
  const flow = await openFlow(
    label,
    served.origin,
    "",
    async (context) => {
      const page = context.pages()[0] ?? (await context.newPage());
      await instrument(page);
      await installFakeHost(page, script);
    },
    paths.output,
  );
  const { page } = flow;
  try {
    await page.getByRole("button", { name: "Start" }).click();
    await page.getByRole("button", { name: "Install All" }).click();
    await page.getByText("Available on This Drive:").waitFor();
    const started = Date.now();
    await page.getByRole("button", { name: "Install", exact: true }).click();
    const heading = page.getByRole("heading", { name: "Installation", exact: true });
    await heading.waitFor();
    // Measured from the moment the installation step shows: the stream starts with it.
    await page.evaluate(() => ((window as unknown as { __probe: { counting: boolean } }).__probe.counting = true));
    const box = (await heading.boundingBox())!;
    for (let n = 0; n < CLICKS; n += 1) {
      await page.waitForTimeout((SECONDS * 1000) / CLICKS - 50);
      await page.mouse.click(box.x + 5, box.y + 5);
    }
    await page.getByText("Installation Success!").waitFor({ timeout: 60_000 });
    const elapsed = (Date.now() - started) / 1000;
    const probe = await page.evaluate(() => {
      const p = (window as unknown as { __probe: Omit<Measured, "handled" | "seconds"> & { counting: boolean } }).__probe;
      p.counting = false;
      return p;
    });
    const stats = await page.evaluate(() => (window as unknown as { __streamStats: StreamStats }).__streamStats);
    if (flow.problems.length > 0) throw new Error(`${label}: ${flow.problems.join("; ")}`);
    return {
      handled: stats.handled,
      seconds: stream ? (stats.endedAt - stats.startedAt) / 1000 : elapsed,
      longTasks: probe.longTasks,
      frames: probe.frames,
      longestFrameGap: probe.longestFrameGap,
      clickToHandler: probe.clickToHandler,
      clickToFrame: probe.clickToFrame,
    };
  } finally {
    await flow.close();
    await served.close();
  }
}

const ms = (value: number) => `${value.toFixed(1)} ms`;
const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length === 0 ? NaN : sorted[Math.floor(sorted.length / 2)]!;
};
const max = (values: number[]) => (values.length === 0 ? 0 : Math.max(...values));

function row(name: string, base: string, load: string) {
  console.log(`  ${name.padEnd(30)} ${base.padStart(22)} ${load.padStart(26)}`);
}

/** gzip -9 sizes of the first-load JavaScript, and the files it is made of. */
export interface FirstLoad {
  reactOnlyGzip: number;
  host: { files: string[]; gzip: number };
  browser: { files: string[]; gzip: number };
}

export async function pageBenchmark(paths: BenchPaths, firstLoad: FirstLoad): Promise<void> {
  const apps = sampleApps().map((app) => app.id);
  const idleRun = {
    delayMs: SECONDS * 1000,
    records: apps.map((app) => ({ v: 1, type: "app-result", app, status: "installed", errorCode: null, installedPath: null })),
  };
  const baseline = await measure(paths, "baseline", idleRun, false);
  const load = await measure(paths, "load", undefined, true);

  console.log(`page benchmark: four-app installation step, ${SECONDS} s, Debian's Chromium (headless)`);
  row("", "baseline: no records", `load: ${RATE.toLocaleString("en")} records/s`);
  row("records handled", "0", `${load.handled.toLocaleString("en")} in ${load.seconds.toFixed(2)} s`);
  row("main-thread tasks over 50 ms", String(baseline.longTasks.length), String(load.longTasks.length));
  row("longest such task", baseline.longTasks.length ? ms(max(baseline.longTasks)) : "none", load.longTasks.length ? ms(max(load.longTasks)) : "none");
  row("frames drawn", String(baseline.frames), String(load.frames));
  row("longest gap between frames", ms(baseline.longestFrameGap), ms(load.longestFrameGap));
  row("click to handler, median / max", `${ms(median(baseline.clickToHandler))} / ${ms(max(baseline.clickToHandler))}`, `${ms(median(load.clickToHandler))} / ${ms(max(load.clickToHandler))}`);
  row("click to next frame, med / max", `${ms(median(baseline.clickToFrame))} / ${ms(max(baseline.clickToFrame))}`, `${ms(median(load.clickToFrame))} / ${ms(max(load.clickToFrame))}`);
  row("clicks handled", `${baseline.clickToHandler.length} of ${CLICKS}`, `${load.clickToHandler.length} of ${CLICKS}`);
  console.log(`  goal: no main-thread task over 50 ms under load: ${load.longTasks.length === 0 ? "met" : "NOT met"}`);

  const { reactOnlyGzip, host, browser } = firstLoad;
  const kb = (bytes: number) => `${(bytes / 1024).toFixed(1)} KB`;
  const files = (list: string[]) => list.map((file) => file.replace(/^assets\//, "")).join(" + ");
  // The budget make test checks (scripts/assets/check-budgets.sh), printed and compared alike.
  const BUDGET_KB = 61;
  const budget = (bytes: number) =>
    bytes <= BUDGET_KB * 1024 ? "within budget" : `over budget by ${kb(bytes - BUDGET_KB * 1024)}`;
  console.log(`first-load JavaScript, gzip -9 (budget ${BUDGET_KB} KB):`);
  console.log(`  React and React DOM alone, built now   ${kb(reactOnlyGzip).padStart(9)}`);
  console.log(`  inside the host                        ${kb(host.gzip).padStart(9)}   ${budget(host.gzip)}   ${files(host.files)}`);
  console.log(`    of which the page's own code         ${kb(host.gzip - reactOnlyGzip).padStart(9)}`);
  console.log(`  in a plain browser (simulated engine)  ${kb(browser.gzip).padStart(9)}   outside the host only   ${files(browser.files)}`);
}
