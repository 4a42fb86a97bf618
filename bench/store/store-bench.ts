// Floods the store with "progress" records of a four-app wizard run, in Node,
// without rendering, and prints records per second beside a baseline measured
// in the same run: the bare immutable update any such store must make (a new
// progress entry, progress map, wizard and state record per record).

import type { EngineClient, RecordCallback } from "../../ui/engine/client";
import type { EngineRecord, ProgressRecord } from "../../ui/engine/protocol";
import type { HostRoutines } from "../../ui/engine/utilities";
import { createInstallerStore } from "../../ui/state/store";

const APPS = ["scribo", "tabulo", "vistro", "pagino"];
const WINDOW = 200_000;
const WINDOWS = 10;
const GOAL = 200_000;

// A ring of distinct records, reused: the records themselves are read-only input.
const RING: ProgressRecord[] = Array.from({ length: 4096 }, (_, i) => ({
  v: 1,
  type: "progress",
  app: APPS[i % APPS.length]!,
  percent: (i % 100) * 0.8,
  indeterminate: false,
  detailCode: "DOWNLOADING",
  detailArgs: { downloadedBytes: i * 1024, totalBytes: 536_870_912 },
}));

function never<T>(): Promise<T> {
  return new Promise<T>(() => {});
}

async function wizardRunStore() {
  let feed: RecordCallback | undefined;
  const client: EngineClient = {
    hello: never,
    checkUpdates: never,
    run: (_request, onRecord) => ((feed = onRecord), never()),
    uninstall: never,
    diskFree: never,
    exportLogs: never,
    respond: () => {},
    cancel: () => {},
  };
  // The openers resolve to whether the host handed the address over.
  const handedOver = async () => true;
  const routines: HostRoutines = {
    openExternal: handedOver,
    openPath: handedOver,
    revealInFolder: handedOver,
    quitApp: async () => {},
    pickInstallDir: async () => null,
  };
  const store = createInstallerStore({ client, routines, prefetch: false });
  store.setState({
    capabilities: ["skip-terms"],
    catalog: APPS.map((id) => ({
      id,
      displayName: id,
      iconName: id,
      installedVersion: null,
      latestVersion: "1.0",
      updateAvailable: false,
      sizeBytes: 1,
      source: null,
      installedPath: null,
    })),
  });
  // One subscriber that reads the state, as a mounted view would.
  let seen: unknown;
  store.subscribe(() => {
    seen = store.getState().wizard;
  });
  store.actions.beginInstall(APPS);
  void store.actions.wizardInstall();
  await new Promise((resolve) => setTimeout(resolve, 0));
  if (!feed) throw new Error("the wizard's run did not start");
  return { store, feed, seen: () => seen };
}

function rate(count: number, ms: number): number {
  return Math.round((count / ms) * 1000);
}

function timeWindow(feed: (record: EngineRecord) => void, start: number): number {
  const t0 = performance.now();
  for (let i = 0; i < WINDOW; i++) feed(RING[(start + i) % RING.length]!);
  return rate(WINDOW, performance.now() - t0);
}

function baselineWindow(): number {
  type Entry = { percent: number; indeterminate: boolean; status: string; detailCode?: string };
  let state = {
    phase: "wizard",
    wizard: { step: "installation", progress: {} as Record<string, Entry> },
  };
  const t0 = performance.now();
  for (let i = 0; i < WINDOW; i++) {
    const r = RING[i % RING.length]!;
    const wizard = state.wizard;
    const entry: Entry = { percent: r.percent, indeterminate: r.indeterminate, status: "pending", detailCode: r.detailCode };
    state = { ...state, wizard: { ...wizard, progress: { ...wizard.progress, [r.app]: entry } } };
  }
  const ms = performance.now() - t0;
  if (!state.wizard.progress.scribo) throw new Error("baseline did no work");
  return rate(WINDOW, ms);
}

const fmt = (n: number) => n.toLocaleString("en-US").padStart(12);

async function main() {
  const { store, feed, seen } = await wizardRunStore();
  timeWindow(feed, 0); // warm-up
  baselineWindow();
  const baseline = baselineWindow();
  const rates: number[] = [];
  for (let w = 0; w < WINDOWS; w++) rates.push(timeWindow(feed, w * WINDOW));
  const wizard = store.getState().wizard;
  if (!wizard || wizard.step !== "installation" || seen() !== wizard) throw new Error("the store did not follow the run");

  const sorted = [...rates].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)]!;
  const first = rates[0]!;
  const last = rates[rates.length - 1]!;
  const seenBefore = (WINDOWS * WINDOW).toLocaleString("en-US");
  const line = (label: string, value: number, note = "") =>
    console.log(`  ${label.padEnd(44)}${fmt(value)} records/s${note}`);
  console.log(`store: "progress" records of a ${APPS.length}-app wizard run, windows of ${WINDOW.toLocaleString("en-US")}`);
  line("baseline: bare immutable update", baseline);
  line("store: first window", first);
  line(`store: last window (after ${seenBefore} records)`, last);
  line(`store: median of ${WINDOWS} windows`, median);
  line("goal", GOAL, median >= GOAL ? "  (met)" : "  (NOT MET)");
  console.log(`  last/first window ${(last / first).toFixed(2)}, store/baseline ${(median / baseline).toFixed(2)}`);
}

await main();
