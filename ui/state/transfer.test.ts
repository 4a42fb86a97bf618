// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { ProgressRecord } from "../engine/protocol";
import { app, done, FakeEngine, fakeRoutines, flush, hello, result } from "./fake-engine";
import { createInstallerStore } from "./store";
import { trackTransfer, type TransferTrack } from "./transfer";
import { isRestarted, isStalled, secondsLeft, transferSpeed } from "./transfer-figures";
import { runBytes } from "./wizard";

const MB = 1_000_000;

/** A track fed with [time in ms, bytes] readings of a download of `total`. */
function fed(readings: [number, number][], total = 100 * MB): TransferTrack {
  let track: TransferTrack | undefined;
  for (const [at, bytes] of readings) track = trackTransfer(track, at, bytes, total);
  return track!;
}

describe("a download's readings", () => {
  it("gives the speed over the last seconds, and a time left only once it means something", () => {
    const early = fed([[0, 0], [500, MB]]);
    expect(transferSpeed(early, 500)).toBeNull();
    const steady = fed([[0, 0], [1000, 2 * MB], [2000, 4 * MB]]);
    expect(transferSpeed(steady, 2000)).toBe(2 * MB);
    // Two seconds of readings are too few for an estimate.
    expect(secondsLeft(steady, 2000)).toBeNull();
    const longer = fed([[0, 0], [1000, 2 * MB], [2000, 4 * MB], [3000, 6 * MB], [4000, 8 * MB]]);
    expect(secondsLeft(longer, 4000)).toBe(46);
  });

  it("smooths a burst over the window, and forgets readings older than it", () => {
    // Slow for ten seconds at 1 MB/s, then one fast second of 6 MB.
    const readings: [number, number][] = Array.from({ length: 11 }, (_, s) => [s * 1000, s * MB]);
    readings.push([11_000, 16 * MB]);
    const track = fed(readings);
    // Over the window's five seconds and the reading before it: 10 MB in 6 s.
    expect(transferSpeed(track, 11_000)).toBeCloseTo((16 - 5) / 6 * MB, 0);
    expect(track.samples.length).toBeLessThanOrEqual(7);
  });

  it("keeps its list short under a flood of readings", () => {
    const readings: [number, number][] = Array.from({ length: 5000 }, (_, i) => [i, i * 1000]);
    expect(fed(readings).samples.length).toBeLessThan(30);
  });

  it("reads as waiting for the server after a few seconds without a new byte, and not when finished", () => {
    const track = fed([[0, 0], [1000, MB], [2000, MB], [3000, MB]]);
    expect(isStalled(track, 5999)).toBe(false);
    expect(isStalled(track, 6000)).toBe(true);
    expect(secondsLeft(track, 6000)).toBeNull();
    // The speed falls while nothing arrives.
    expect(transferSpeed(track, 6000)).toBeCloseTo(MB / 6, 0);
    expect(isStalled(fed([[0, 100 * MB]]), 60_000)).toBe(false);
  });

  it("marks a start again from an earlier point until it has caught up", () => {
    const back = fed([[0, 0], [1000, 30 * MB], [2000, 2 * MB]]);
    expect(isRestarted(back)).toBe(true);
    expect(back.restartedFrom).toBe(30 * MB);
    expect(transferSpeed(back, 2000)).toBeNull();
    // Going back again remembers the furthest point reached.
    const twice = trackTransfer(trackTransfer(back, 3000, 10 * MB, 100 * MB), 4000, MB, 100 * MB);
    expect(twice.restartedFrom).toBe(30 * MB);
    const caughtUp = trackTransfer(twice, 9000, 31 * MB, 100 * MB);
    expect(isRestarted(caughtUp)).toBe(false);
    expect(caughtUp).not.toHaveProperty("restartedFrom");
  });
});

describe("the whole run's bytes", () => {
  const catalog = [app("scribo", { sizeBytes: 10 }), app("tabulo", { sizeBytes: 30 }), app("vistro", { sizeBytes: null })];
  const track = (downloaded: number, total: number) => trackTransfer(undefined, 0, downloaded, total);

  it.each([
    ["nothing started", {}, { downloaded: 0, total: 40 }],
    ["one app halfway", { scribo: { status: "pending", transfer: track(5, 12) } }, { downloaded: 5, total: 42 }],
    ["one app installing", { scribo: { status: "pending", stage: "install", transfer: track(11, 12) } }, { downloaded: 12, total: 42 }],
    ["one app installed, the other halfway", { scribo: { status: "installed" }, tabulo: { status: "pending", transfer: track(15, 30) } }, { downloaded: 25, total: 40 }],
    ["one app failed early", { scribo: { status: "failed", transfer: track(2, 10) } }, { downloaded: 2, total: 32 }],
  ] as const)("%s", (_case, progress, bytes) => {
    const wizard = { apps: ["scribo", "tabulo"], progress: progress as never };
    expect(runBytes(wizard, catalog)).toEqual(bytes);
  });

  it("is not known while an app's size is not", () => {
    expect(runBytes({ apps: ["scribo", "vistro"], progress: {} }, catalog)).toBeNull();
  });
});

describe("downloads in the store", () => {
  const downloading = (appId: string, downloadedBytes: number, totalBytes = 8 * MB, detailCode = "DOWNLOADING"): ProgressRecord => ({
    v: 1,
    type: "progress",
    app: appId,
    percent: (downloadedBytes / totalBytes) * 80,
    indeterminate: false,
    detailCode,
    detailArgs: { downloadedBytes, totalBytes },
  });

  async function homeWith(clock: { now: number }) {
    const engine = new FakeEngine();
    const store = createInstallerStore({ client: engine, routines: fakeRoutines(), now: () => clock.now });
    const apps = [app("scribo", { sizeBytes: 8 * MB, installedVersion: "1", updateAvailable: true }), app("tabulo", { sizeBytes: 8 * MB })];
    const started = store.actions.start();
    engine.take("hello").resolve(hello(apps));
    await started;
    engine.take("checkUpdates").resolve({ v: 1, type: "update-check-result", apps: [] });
    await flush();
    return { engine, store, actions: store.actions };
  }

  it("times each reading of a wizard run by the store's clock, per app and for the whole run", async () => {
    const clock = { now: 0 };
    const { engine, store, actions } = await homeWith(clock);
    actions.beginInstall(["scribo", "tabulo"]);
    void actions.wizardInstall();
    await flush();
    const run = engine.take("run");
    run.emit(downloading("scribo", MB));
    clock.now = 2000;
    run.emit(downloading("scribo", 5 * MB));
    const wizard = store.getState().wizard!;
    expect(wizard.progress.scribo?.transfer).toMatchObject({ downloaded: 5 * MB, grewAt: 2000 });
    expect(wizard.transfer).toMatchObject({ downloaded: 5 * MB, total: 16 * MB });
    expect(transferSpeed(wizard.transfer!, 2000)).toBe(2 * MB);
    // A retry without counts keeps what had arrived.
    run.emit({ v: 1, type: "progress", app: "scribo", percent: 50, indeterminate: true, detailCode: "RETRYING_DOWNLOAD" });
    expect(store.getState().wizard?.progress.scribo?.transfer?.downloaded).toBe(5 * MB);
    run.emit(downloading("scribo", 0, 8 * MB, "RETRYING_DOWNLOAD"));
    expect(isRestarted(store.getState().wizard!.progress.scribo!.transfer!)).toBe(true);
  });

  it("keeps a failed card update's code with its bytes, and forgets both when it is updated again", async () => {
    const clock = { now: 0 };
    const { engine, store, actions } = await homeWith(clock);
    const first = actions.updateApps(["scribo"]);
    await flush();
    const run = engine.take("run");
    run.emit(downloading("scribo", 2 * MB));
    expect(store.getState().inline.scribo?.transfer?.downloaded).toBe(2 * MB);
    run.emit(result("scribo", "failed", "SIGNATURE_FAILED"));
    run.resolve(done([result("scribo", "failed", "SIGNATURE_FAILED")], { exitCode: 1 }));
    await flush();
    engine.take("hello").resolve(hello(store.getState().catalog));
    await first;
    expect(store.getState().inline.scribo).toMatchObject({ status: "failed", errorCode: "SIGNATURE_FAILED" });
    void actions.updateApps(["scribo"]);
    expect(store.getState().inline.scribo).not.toHaveProperty("errorCode");
    expect(store.getState().inline.scribo).not.toHaveProperty("transfer");
  });
});
