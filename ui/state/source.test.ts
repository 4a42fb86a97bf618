// @vitest-environment node
// The release source as the store follows it: offline with the kept catalogue
// and back, checks the user asked for, and a run of another engine still going.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ActiveRun, HelloRecord } from "../engine/protocol";
import { app, FakeEngine, fakeRoutines, hello } from "./fake-engine";
import { createInstallerStore } from "./store";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const settle = () => vi.advanceTimersByTimeAsync(0);
const noUpdates = { v: 1, type: "update-check-result", apps: [] } as const;
const offline = { mode: "offline", checkedAt: "2027-01-04T09:30:00Z", sourceError: "NETWORK_UNAVAILABLE" } as const;
const catalog = () => [app("scribo", { installedVersion: "1.0" }), app("tabulo")];

/** The home screen on a fake engine, after `first` answered "hello" and the first check ended. */
async function home(first: Partial<HelloRecord> = {}, apps = catalog()) {
  const engine = new FakeEngine();
  const store = createInstallerStore({
    client: engine,
    routines: fakeRoutines(),
    offlineRetryMs: [1000, 2000, 4000],
    busyPollMs: 500,
  });
  const started = store.actions.start();
  engine.take("hello").resolve(hello(apps, first));
  await started;
  engine.take("checkUpdates").resolve(noUpdates);
  await settle();
  return { engine, store, actions: store.actions };
}

describe("offline with the kept catalogue", () => {
  it("keeps when it was last checked and why, and refuses install and update before any wizard", async () => {
    const { engine, store, actions } = await home(offline);
    expect(store.getState()).toMatchObject({
      mode: "offline",
      checkedAt: "2027-01-04T09:30:00Z",
      sourceError: "NETWORK_UNAVAILABLE",
    });
    actions.beginInstall(["tabulo"]);
    expect(store.getState()).toMatchObject({ phase: "home", wizard: null, notice: { type: "offline-blocked" } });
    actions.dismissNotice();
    await actions.updateApps(["scribo"]);
    expect(store.getState().inline).toEqual({});
    expect(store.getState().notice).toEqual({ type: "offline-blocked" });
    expect(engine.count("run")).toBe(0);
  });

  it("asks again by itself after longer and longer pauses, and checks for updates once the source answers", async () => {
    const { engine, store } = await home(offline);
    const answered = (fields: Partial<HelloRecord>) => engine.take("hello").resolve(hello(catalog(), fields));
    for (const pause of [1000, 2000, 4000, 4000]) {
      await vi.advanceTimersByTimeAsync(pause - 1);
      expect(engine.count("hello")).toBe(0);
      await vi.advanceTimersByTimeAsync(1);
      answered(offline);
      await settle();
    }
    await vi.advanceTimersByTimeAsync(4000);
    answered({ checkedAt: "2027-01-04T10:00:00Z" });
    await settle();
    expect(store.getState()).toMatchObject({ mode: "online", checkedAt: "2027-01-04T10:00:00Z", sourceError: null });
    // The check the kept catalogue could not make, for every app; then no more asking.
    expect(engine.take("checkUpdates").args).toEqual([[]]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(engine.count("hello")).toBe(0);
  });

  it("goes on asking after an answer that failed", async () => {
    const { engine } = await home(offline);
    await vi.advanceTimersByTimeAsync(1000);
    engine.take("hello").reject(new Error("engine exited without a done event"));
    await settle();
    await vi.advanceTimersByTimeAsync(2000);
    expect(engine.count("hello")).toBe(1);
  });

  it("Try again asks at once, once, and the pause after it keeps growing", async () => {
    const { engine, store, actions } = await home(offline);
    const again = actions.reconnect();
    void actions.reconnect();
    expect(store.getState().reconnecting).toBe(true);
    expect(engine.count("hello")).toBe(1);
    engine.take("hello").resolve(hello(catalog(), { ...offline, sourceError: "SIGNATURE_FAILED" }));
    await again;
    expect(store.getState()).toMatchObject({ reconnecting: false, mode: "offline", sourceError: "SIGNATURE_FAILED" });
    // The timer of before was replaced: the next question comes after the second pause.
    await vi.advanceTimersByTimeAsync(1999);
    expect(engine.count("hello")).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(engine.count("hello")).toBe(1);
  });

  it("an offline answer without a reason reads as the server out of reach", async () => {
    const { store } = await home({ mode: "offline" });
    expect(store.getState()).toMatchObject({ checkedAt: null, sourceError: "NETWORK_UNAVAILABLE" });
  });
});

describe("update checks the user asks for", () => {
  it.each([
    ["every app from the link, none with an update", [] as string[], [], { type: "up-to-date" }],
    ["one app from its menu, without an update", ["scribo"], [{ id: "tabulo", updateAvailable: true }], { type: "up-to-date" }],
    ["one app from its menu, with an update", ["scribo"], [{ id: "scribo", updateAvailable: true }], null],
    ["an app not installed, from its menu", ["tabulo"], [], null],
  ])("%s", async (_case, asked, found, notice) => {
    const { engine, store, actions } = await home();
    const checked = actions.checkForUpdates(asked);
    engine.take("checkUpdates").resolve({ v: 1, type: "update-check-result", apps: found });
    await checked;
    expect(store.getState().notice).toEqual(notice);
  });

  it("says when the check failed, naming what was asked; the page's own checks stay quiet", async () => {
    const { engine, store, actions } = await home();
    const checked = actions.checkForUpdates(["scribo"]);
    engine.take("checkUpdates").reject(new Error("Couldn't connect to server"));
    await checked;
    expect(store.getState().notice).toEqual({ type: "check-failed", apps: ["scribo"] });
    // The first check after Start, made by the page, says nothing either way.
    const quiet = await home();
    expect(quiet.store.getState().notice).toBeNull();
  });
});

describe("a run of another engine still going", () => {
  const running = (statuses: Record<string, string>): ActiveRun => ({
    action: "install",
    apps: Object.entries(statuses).map(([id, status]) => ({ id, status, percent: 40, detailCode: "DOWNLOADING" })),
  });

  it("marks its apps without a result busy, leaves them out of selections, and refreshes when it ends", async () => {
    const apps = [app("scribo"), app("tabulo"), app("vistro")];
    const { engine, store, actions } = await home({ activeRun: running({ scribo: "installed", tabulo: "working", vistro: "pending" }) }, apps);
    actions.toggleSelectAll();
    // Scribo has its result in that run: it is the user's again.
    expect([...store.getState().selected]).toEqual(["scribo"]);

    await vi.advanceTimersByTimeAsync(500);
    engine.take("hello").resolve(hello(apps, { activeRun: running({ scribo: "installed", tabulo: "installed", vistro: "working" }) }));
    await settle();
    expect(store.getState().activeRun?.apps.map((a) => a.status)).toEqual(["installed", "installed", "working"]);

    await vi.advanceTimersByTimeAsync(500);
    // Ended: the engine's word on the three apps stands.
    const installed = { installedVersion: "1.0", installedPath: "/apps/x" };
    engine.take("hello").resolve(hello([app("scribo", installed), app("tabulo", installed), app("vistro", installed)]));
    await settle();
    expect(store.getState().activeRun).toBeNull();
    expect(store.getState().catalog.every((a) => a.installedVersion === "1.0")).toBe(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(engine.count("hello")).toBe(0);
  });
});
