// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import type { UpdateCheckResultRecord } from "../engine/protocol";
import { mergeUpdateCheck, refreshFromHello } from "./catalog";
import { app, done, FakeEngine, fakeRoutines, flush, hello, homeStore, result } from "./fake-engine";
import { createRunQueue } from "./run-queue";
import { initialState } from "./state";
import { createInstallerStore } from "./store";

afterEach(() => {
  vi.restoreAllMocks();
});

function newStore() {
  const engine = new FakeEngine();
  const store = createInstallerStore({ client: engine, routines: fakeRoutines() });
  return { engine, store, actions: store.actions };
}

/** The home screen with the wizard's run of scribo finished, its finish step showing. */
async function afterWizardRun(apps: ReturnType<typeof app>[]) {
  const context = await homeStore(apps);
  context.actions.beginInstall(["scribo"]);
  void context.actions.wizardInstall();
  await flush();
  context.engine.take("run").resolve(done([result("scribo", "installed")]));
  await flush();
  return context;
}

const retired = { reason: "expired", expiresOn: "2026-01-01", downloadUrl: "https://example.com/new" };

describe("start and the catalogue prefetch", () => {
  it("reuses the pending prefetch and goes home when it answers, then checks every app", async () => {
    const { engine, store, actions } = newStore();
    const started = actions.start();
    expect(store.getState().phase).toBe("loading");
    expect(engine.count("hello")).toBe(1);
    engine.take("hello").resolve(hello([app("scribo")], { platform: "linux", installerRetired: retired }));
    await started;
    expect(store.getState()).toMatchObject({ phase: "home", platform: "linux", checkingUpdates: true });
    expect(store.getState().dialog).toEqual({ type: "installer-retired", retired });
    expect(engine.take("checkUpdates").args).toEqual([[]]);
  });

  it("shows the catalogue on the welcome screen and then never shows loading", async () => {
    const { engine, store, actions } = newStore();
    engine.take("hello").resolve(hello([app("scribo")]));
    await flush();
    expect(store.getState()).toMatchObject({ phase: "welcome", catalog: [{ id: "scribo" }] });
    const phases: string[] = [];
    store.subscribe(() => phases.push(store.getState().phase));
    await actions.start();
    expect(phases).not.toContain("loading");
    expect(store.getState().phase).toBe("home");
    expect(engine.count("hello")).toBe(0);
  });

  it("asks again after a failed prefetch, and a failed start stays on loading with the error text", async () => {
    const { engine, store, actions } = newStore();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    engine.take("hello").reject(new Error("engine did not emit hello"));
    await flush();
    expect(error).toHaveBeenCalledWith("catalog prefetch failed:", expect.any(Error));
    // The welcome screen learns that no list is coming; nothing else changes.
    expect(store.getState()).toEqual({ ...initialState, loadingError: "engine did not emit hello" });

    const first = actions.start();
    engine.take("hello").reject("failed to launch engine: not found");
    await first;
    expect(store.getState()).toMatchObject({ phase: "loading", loadingError: "failed to launch engine: not found" });

    const second = actions.start();
    engine.take("hello").reject(new Error("engine did not emit hello"));
    await second;
    expect(store.getState().loadingError).toBe("engine did not emit hello");
    expect(engine.calls).toEqual([]);
  });
});

describe("update checks", () => {
  const check = (apps: UpdateCheckResultRecord["apps"], extra: Partial<UpdateCheckResultRecord> = {}) =>
    ({ v: 1, type: "update-check-result", apps, ...extra }) as UpdateCheckResultRecord;
  const catalog = [
    app("scribo", { installedVersion: "6.0", latestVersion: "6.0", source: "msi", installedPath: "C:\\s", sizeBytes: 10 }),
    app("tabulo"),
  ];
  const state = { ...initialState, catalog };

  it.each([
    ["a null latest version keeps the known one", { latestVersion: null }, {}],
    ["a new latest version replaces it", { latestVersion: "7.0", updateAvailable: true }, { latestVersion: "7.0", updateAvailable: true }],
    [
      "a null installed version marks the app not installed",
      { installedVersion: null, source: null, installedPath: null },
      { installedVersion: null, source: null, installedPath: null },
    ],
    ["a null size leaves the size unprobed", { sizeBytes: null, requiredBytes: null }, {}],
    ["a size marks it probed", { sizeBytes: 20, requiredBytes: 70 }, { sizeBytes: 20, requiredBytes: 70, sizeProbed: true }],
    ["absent fields change nothing", {}, {}],
  ])("%s", (_name, fields, changes) => {
    const merged = mergeUpdateCheck(state, check([{ id: "scribo", ...fields }]));
    expect(merged.catalog?.[0]).toEqual({ ...catalog[0], ...changes });
    expect(merged.catalog?.[1]).toBe(catalog[1]);
  });

  it("drops apps outside the catalogue and keeps its order", () => {
    const merged = mergeUpdateCheck(state, check([{ id: "ghost", latestVersion: "9" }, { id: "tabulo", latestVersion: "2" }]));
    expect(merged.catalog?.map((a) => [a.id, a.latestVersion])).toEqual([
      ["scribo", "6.0"],
      ["tabulo", "2"],
    ]);
  });

  it.each([
    ["a list replaces the missing frameworks", { missingFrameworks: ["vclibs"] }, ["vclibs"]],
    ["an empty list clears them", { missingFrameworks: [] }, []],
    ["no list keeps them", {}, ["winappruntime"]],
  ])("%s", (_name, extra, expected) => {
    const before = { ...state, missingFrameworks: ["winappruntime"] };
    const merged = { ...before, ...mergeUpdateCheck(before, check([], extra)) };
    expect(merged.missingFrameworks).toEqual(expected);
  });

  it("merges each result as it arrives; a retirement notice replaces the open dialog", async () => {
    const { engine, store, actions } = await homeStore(catalog);
    actions.requestUninstall("scribo");
    const done = actions.checkForUpdates(["tabulo"]);
    const call = engine.take("checkUpdates");
    expect(call.args).toEqual([["tabulo"]]);
    call.emit(check([{ id: "tabulo", latestVersion: "3.0" }], { installerRetired: retired }));
    expect(store.getState()).toMatchObject({ checkingUpdates: true, dialog: { type: "installer-retired" } });
    expect(store.getState().catalog[1]?.latestVersion).toBe("3.0");
    call.resolve(check([{ id: "tabulo", latestVersion: "3.0" }]));
    await done;
    expect(store.getState().checkingUpdates).toBe(false);
  });

  it("a failed check keeps what was merged and writes its console line", async () => {
    const { engine, store, actions } = await homeStore(catalog);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const done = actions.checkForUpdates();
    const call = engine.take("checkUpdates");
    call.emit(check([{ id: "tabulo", latestVersion: "3.0" }]));
    call.reject(new Error("engine did not emit update-check-result"));
    await done;
    expect(store.getState()).toMatchObject({ checkingUpdates: false, catalog: [{}, { latestVersion: "3.0" }] });
    expect(error).toHaveBeenCalledWith("check-updates failed:", expect.any(Error));
  });
});

describe("catalogue refresh", () => {
  it("keeps facts the new hello lacks, and drops apps it no longer lists", () => {
    const before = {
      ...initialState,
      installScope: "machine",
      catalog: [
        app("scribo", { installedVersion: "6.0", source: "msi", installedPath: "C:\\s", updateAvailable: true, latestVersion: "7.0" }),
        app("tabulo", { sizeBytes: 50, requiredBytes: 60, sizeProbed: true }),
        app("vistro"),
      ],
    };
    const next = refreshFromHello(
      before,
      hello([app("tabulo", { latestVersion: null, sizeBytes: 1 }), app("scribo", { latestVersion: null, sizeBytes: 2 })], {
        mode: "offline",
      }),
    );
    expect(next).toMatchObject({ mode: "offline", installScope: "machine" });
    expect(next.catalog).toEqual([
      app("tabulo", { latestVersion: "1.0", sizeBytes: 50, requiredBytes: 60, sizeProbed: true }),
      app("scribo", { installedVersion: "6.0", source: "msi", installedPath: "C:\\s", updateAvailable: true, latestVersion: "7.0", sizeBytes: 2 }),
    ]);
  });

  it.each([
    ["online", 1],
    ["offline", 0],
  ])("after a finished wizard in %s mode checks only apps whose latest version is unknown", async (mode, checks) => {
    const { engine, store, actions } = await afterWizardRun([app("scribo"), app("tabulo")]);
    const refreshed = actions.finishWizard();
    engine.take("hello").resolve(hello([app("scribo", { latestVersion: null }), app("tabulo"), app("pagino", { latestVersion: null })], { mode }));
    await refreshed;
    expect(engine.count("checkUpdates")).toBe(checks);
    if (checks) expect(engine.take("checkUpdates").args).toEqual([["pagino"]]);
    expect(store.getState().catalog.map((a) => a.latestVersion)).toEqual(["1.0", "1.0", null]);
  });

  it("a failed refresh changes nothing", async () => {
    const { engine, store, actions } = await afterWizardRun([app("scribo")]);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const refreshed = actions.finishWizard();
    const before = store.getState();
    engine.take("hello").reject("boom");
    await refreshed;
    expect(store.getState()).toBe(before);
    expect(error).toHaveBeenCalledWith("catalog refresh failed:", "boom");
  });
});

describe("selection", () => {
  it("toggles one app and all apps; all on an empty catalogue selects nothing", async () => {
    const empty = await homeStore([]);
    empty.actions.toggleSelectAll();
    expect(empty.store.getState().selected.size).toBe(0);

    const { store, actions } = await homeStore([app("scribo"), app("tabulo")]);
    actions.toggleSelect("tabulo");
    expect([...store.getState().selected]).toEqual(["tabulo"]);
    actions.toggleSelectAll();
    expect([...store.getState().selected].sort()).toEqual(["scribo", "tabulo"]);
    actions.toggleSelectAll();
    expect(store.getState().selected.size).toBe(0);
  });

  it("unticking an app of a paused wizard drops it; ticking it again does not bring it back", async () => {
    const { store, actions } = await homeStore([app("scribo"), app("tabulo")]);
    actions.beginInstall(["scribo", "tabulo"]);
    actions.backToHome();
    expect(store.getState()).toMatchObject({ phase: "home", wizard: { apps: ["scribo", "tabulo"] } });
    expect([...store.getState().selected]).toEqual(["scribo", "tabulo"]);
    actions.toggleSelect("tabulo");
    expect(store.getState().wizard).toBeNull();
    actions.toggleSelect("tabulo");
    expect(store.getState().wizard).toBeNull();
  });
});

describe("store mechanics", () => {
  it("builds new records for every change and leaves the old ones untouched", async () => {
    const { store, actions } = await homeStore([app("scribo")]);
    const before = store.getState();
    actions.toggleSelect("scribo");
    const after = store.getState();
    expect(after).not.toBe(before);
    expect(before.selected.size).toBe(0);
    expect(after.catalog).toBe(before.catalog);
  });

  it("runs queued tasks one after another, also after a failure, each with its own outcome", async () => {
    const queue = createRunQueue();
    const order: string[] = [];
    let release!: () => void;
    const first = queue.enqueue(() => new Promise<string>((resolve) => (release = () => resolve("one"))));
    const second = queue.enqueue(async () => {
      order.push("second started");
      throw new Error("two");
    });
    const third = queue.enqueue(async () => (order.push("third started"), "three"));
    await flush();
    expect(order).toEqual([]);
    release();
    await expect(first).resolves.toBe("one");
    await expect(second).rejects.toThrow("two");
    await expect(third).resolves.toBe("three");
    expect(order).toEqual(["second started", "third started"]);
  });
});
