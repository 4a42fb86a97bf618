// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import type { EngineRecord } from "../engine/protocol";
import { app, done, flush, hello, homeStore, result } from "./fake-engine";

afterEach(() => {
  vi.restoreAllMocks();
});

const installed = (id: string, fields = {}) =>
  app(id, { installedVersion: "1.0", latestVersion: "2.0", updateAvailable: true, source: "msi", installedPath: `C:\\${id}`, ...fields });
const suite = () => [installed("scribo"), installed("tabulo"), installed("vistro"), app("pagino")];
const progress = (appId: string, percent: number, extra = {}): EngineRecord =>
  ({ v: 1, type: "progress", app: appId, percent, indeterminate: false, ...extra }) as EngineRecord;

describe("updates on the home screen", () => {
  it("an empty list changes nothing", async () => {
    const { engine, store, actions } = await homeStore(suite());
    const before = store.getState();
    await actions.updateApps([]);
    actions.requestUninstallMany([]);
    expect(store.getState()).toBe(before);
    expect(engine.calls).toEqual([]);
  });

  it("follows each app on its card and ends by clearing the entries and the selection and refreshing", async () => {
    const { engine, store, actions } = await homeStore(suite());
    actions.toggleSelect("pagino");
    const finished = actions.updateApps(["scribo", "tabulo"]);
    expect(store.getState().inline).toMatchObject({
      scribo: { kind: "update", percent: 0, indeterminate: false },
      tabulo: { kind: "update", percent: 0, indeterminate: false },
    });
    await flush();
    const run = engine.take("run");
    expect(run.args).toEqual([{ action: "update", apps: ["scribo", "tabulo"] }]);

    run.emit({ v: 1, type: "stage", app: "scribo", stage: "download" });
    run.emit(progress("scribo", 20, { detailCode: "DOWNLOADING", detailArgs: { downloadedBytes: 1, totalBytes: 2 } }));
    run.emit(progress("scribo", 40));
    run.emit(progress("vistro", 40));
    expect(store.getState().inline.scribo).toMatchObject({
      stage: "download",
      percent: 40,
      detailCode: "DOWNLOADING",
      detailArgs: { downloadedBytes: 1, totalBytes: 2 },
    });
    expect(store.getState().inline.vistro).toBeUndefined();

    run.emit(result("scribo", "updated", null, "2.0"));
    run.emit(result("tabulo", "failed", "DOWNLOAD_FAILED"));
    expect(store.getState().inline.scribo).toEqual({ kind: "update", percent: 100, indeterminate: false, status: "updated", runId: expect.any(Number) });
    expect(store.getState().catalog[0]).toMatchObject({ installedVersion: "2.0", updateAvailable: false });
    expect(store.getState().catalog[1]).toMatchObject({ installedVersion: "1.0", updateAvailable: true });
    expect(store.getState().actionError).toBeNull();

    run.resolve(done([], { installerRetired: { reason: "expired", downloadUrl: "https://example.com" } }));
    await flush();
    expect(store.getState()).toMatchObject({ inline: {}, selected: new Set(), dialog: { type: "installer-retired" } });
    engine.take("hello").resolve(hello(suite()));
    await finished;
  });

  it("cancelling one app of the run in progress asks first and then cancels only that app in the engine", async () => {
    const { engine, store, actions } = await homeStore(suite());
    void actions.updateApps(["scribo", "tabulo"]);
    await flush();
    actions.requestCancelInline("tabulo");
    expect(store.getState().dialog).toEqual({ type: "cancel-confirm", scope: "inline", app: "tabulo" });
    actions.confirmCancel();
    expect(engine.cancels).toEqual(["tabulo"]);
    expect(store.getState().dialog).toBeNull();
  });

  it("a run that breaks off writes its line and leaves the app failed, to be updated again", async () => {
    const { engine, store, actions } = await homeStore(suite());
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    void actions.updateApps(["scribo"]);
    await flush();
    engine.take("run").reject("failed to launch engine: gone");
    await flush();
    expect(error).toHaveBeenCalledWith("update run failed:", "failed to launch engine: gone");
    expect(store.getState().inline).toEqual({ scribo: expect.objectContaining({ kind: "update", status: "failed" }) });
    expect(engine.count("hello")).toBe(1);
  });

  it("a second run for an app keeps its entry when the first run ends", async () => {
    const { engine, store, actions } = await homeStore(suite());
    void actions.updateApps(["scribo", "tabulo"]);
    await flush();
    const first = engine.take("run");
    first.emit(result("scribo", "failed", "DOWNLOAD_FAILED"));
    actions.requestUninstall("scribo");
    void actions.confirmUninstall();
    first.resolve(done([]));
    await flush();
    expect(store.getState().inline).toMatchObject({ scribo: { kind: "uninstall" } });
    const removal = engine.take("uninstall");
    removal.emit(result("scribo", "uninstalled"));
    expect(store.getState().catalog[0]).toMatchObject({ installedVersion: null, installedPath: null });
  });
});

describe("cancels and repeats while runs wait in the queue", () => {
  /** scribo's update in progress, then a second update run waiting behind it. */
  async function secondRunWaiting(waiting: string[]) {
    const setup = await homeStore(suite());
    const first = setup.actions.updateApps(["scribo"]);
    await flush();
    const running = setup.engine.take("run");
    const second = setup.actions.updateApps(waiting);
    await flush();
    expect(setup.engine.count("run")).toBe(0);
    return { ...setup, first, running, second };
  }

  it("a confirmed cancel of a waiting app drops it from its run and shows it cancelled", async () => {
    const { engine, store, actions, running } = await secondRunWaiting(["tabulo", "vistro"]);
    actions.requestCancelInline("tabulo");
    actions.confirmCancel();
    expect(engine.cancels).toEqual([]);
    expect(store.getState().inline.tabulo).toMatchObject({ kind: "update", status: "cancelled", percent: 0 });
    expect(store.getState().inline.vistro?.status).toBeUndefined();

    running.resolve(done([result("scribo", "updated")]));
    await flush();
    expect(engine.take("run").args).toEqual([{ action: "update", apps: ["vistro"] }]);
    expect(store.getState().inline.tabulo?.status).toBe("cancelled");
  });

  it("a waiting run whose every app was cancelled never starts the engine and clears its entries", async () => {
    const { engine, store, actions, running, second } = await secondRunWaiting(["tabulo"]);
    actions.requestCancelInline("tabulo");
    actions.confirmCancel();
    running.resolve(done([result("scribo", "updated")]));
    await flush();
    engine.take("hello").resolve(hello(suite()));
    await flush();
    engine.take("hello").resolve(hello(suite()));
    await second;
    expect(engine.count("run")).toBe(0);
    expect(store.getState().inline).toEqual({});
  });

  it("a cancel confirmed after its run ended changes nothing, and its dialog closes when the run ends", async () => {
    const { engine, store, actions } = await homeStore(suite());
    void actions.updateApps(["scribo", "tabulo"]);
    await flush();
    const run = engine.take("run");
    actions.requestCancelInline("tabulo");
    run.emit(result("scribo", "updated"));
    expect(store.getState().dialog).toMatchObject({ scope: "inline" });
    run.resolve(done([result("scribo", "updated"), result("tabulo", "updated")]));
    await flush();
    expect(store.getState().dialog).toBeNull();

    // A confirmation still on its way, or one for an app that already has its result, is ignored.
    store.setState({ dialog: { type: "cancel-confirm", scope: "inline", app: "tabulo" } });
    actions.confirmCancel();
    void actions.updateApps(["vistro"]);
    await flush();
    const next = engine.take("run");
    next.emit(result("vistro", "failed", "DOWNLOAD_FAILED"));
    actions.requestCancelInline("vistro");
    actions.confirmCancel();
    expect(engine.cancels).toEqual([]);
    expect(store.getState().inline.vistro?.status).toBe("failed");
  });

  it("Update All leaves out apps already waiting or updating, and does nothing when none is left", async () => {
    const { engine, store, actions, running } = await secondRunWaiting(["tabulo"]);
    running.emit(progress("scribo", 40));
    void actions.updateApps(["scribo", "tabulo", "vistro"]);
    expect(store.getState().inline).toMatchObject({ scribo: { percent: 40 }, tabulo: { percent: 0 }, vistro: { percent: 0 } });
    const before = store.getState();
    void actions.updateApps(["scribo", "tabulo", "vistro"]);
    actions.requestUninstallMany(["scribo", "vistro"]);
    void actions.confirmUninstall();
    expect(store.getState()).toEqual({ ...before, dialog: null });

    running.resolve(done([result("scribo", "updated")]));
    await flush();
    expect(engine.take("run").args).toEqual([{ action: "update", apps: ["tabulo"] }]);
    expect(engine.count("run") + engine.count("uninstall")).toBe(0);
  });

  it("a removal of apps some of which are updating removes only the others", async () => {
    const { engine, store, actions, running } = await secondRunWaiting(["tabulo"]);
    actions.requestUninstallMany(["tabulo", "vistro"]);
    void actions.confirmUninstall();
    expect(store.getState().inline).toMatchObject({ tabulo: { kind: "update" }, vistro: { kind: "uninstall" } });
    running.resolve(done([]));
    await flush();
    engine.take("run").resolve(done([]));
    await flush();
    expect(engine.take("uninstall").args).toEqual([["vistro"]]);
  });
});

describe("removals on the home screen", () => {
  it("asks, then shows the apps as being removed and not installed as each result arrives", async () => {
    const { engine, store, actions } = await homeStore(suite());
    actions.toggleSelectAll();
    actions.requestUninstallMany(["scribo", "vistro"]);
    expect(store.getState().dialog).toEqual({ type: "uninstall", apps: ["scribo", "vistro"] });
    const finished = actions.confirmUninstall();
    expect(store.getState()).toMatchObject({
      dialog: null,
      selected: new Set(["tabulo", "pagino"]),
      inline: { scribo: { kind: "uninstall", percent: 100, indeterminate: true } },
    });
    await flush();
    const run = engine.take("uninstall");
    expect(run.args).toEqual([["scribo", "vistro"]]);
    run.emit(result("scribo", "uninstalled"));
    run.emit(result("vistro", "already_absent"));
    for (const i of [0, 2]) {
      expect(store.getState().catalog[i]).toMatchObject({ installedVersion: null, updateAvailable: false, source: null, installedPath: null });
    }
    run.resolve(done([]));
    await flush();
    engine.take("hello").resolve(hello(suite()));
    await finished;
    expect(store.getState().selected.size).toBe(0);
  });

  it.each([
    ["both with the same code are named together", ["UNINSTALL_PERMISSION_DENIED", "UNINSTALL_PERMISSION_DENIED"], { code: "UNINSTALL_PERMISSION_DENIED", apps: ["scribo", "tabulo"] }],
    ["another code starts afresh", ["UNINSTALL_PERMISSION_DENIED", "UNINSTALL_AUTH_CANCELLED"], { code: "UNINSTALL_AUTH_CANCELLED", apps: ["tabulo"] }],
    ["no code reads as a plain removal failure", [null, null], { code: "UNINSTALL_FAILED", apps: ["scribo", "tabulo"] }],
    ["the same failure repeated names the app once", ["UNINSTALL_FAILED", "UNINSTALL_FAILED"], { code: "UNINSTALL_FAILED", apps: ["scribo"] }, "scribo"],
  ])("failed removals: %s", async (_name, codes, expected, second = "tabulo") => {
    const { engine, store, actions } = await homeStore(suite());
    actions.requestUninstallMany(["scribo", "tabulo"]);
    void actions.confirmUninstall();
    await flush();
    const run = engine.take("uninstall");
    run.emit(result("scribo", "failed", codes[0]));
    run.emit(result(second, "failed", codes[1]));
    expect(store.getState().actionError).toEqual(expected);
    expect(store.getState().catalog[0]?.installedVersion).toBe("1.0");
  });

  it("a new removal clears the alert and the export; a run that breaks off reports its apps", async () => {
    const { engine, store, actions } = await homeStore(suite(), { capabilities: ["export-logs"] });
    vi.spyOn(console, "error").mockImplementation(() => {});
    actions.requestUninstall("scribo");
    void actions.confirmUninstall();
    await flush();
    const first = engine.take("uninstall");
    first.emit(result("scribo", "failed", "UNINSTALL_FAILED"));
    void actions.exportLogs();
    expect(store.getState()).toMatchObject({ actionError: { apps: ["scribo"] }, logExport: { status: "running" } });

    actions.requestUninstall("tabulo");
    void actions.confirmUninstall();
    expect(store.getState()).toMatchObject({ actionError: null, logExport: null });
    first.resolve(done([]));
    await flush();
    engine.take("uninstall").reject("engine exited without a done event");
    await flush();
    expect(store.getState().actionError).toEqual({ code: "UNINSTALL_FAILED", apps: ["tabulo"] });
    expect(store.getState().inline).toEqual({});
  });

  it("does nothing unless an uninstall dialog with apps is open", async () => {
    const { engine, store, actions } = await homeStore(suite());
    actions.requestCancelWizard();
    await actions.confirmUninstall();
    expect(store.getState().dialog?.type).toBe("cancel-confirm");
    expect(engine.count("uninstall")).toBe(0);
  });
});

describe("log export", () => {
  it("starts one export however often it is pressed, then opens the bundle's folder", async () => {
    const { engine, routines, store, actions } = await homeStore(suite());
    const first = actions.exportLogs();
    void actions.exportLogs();
    expect(engine.count("exportLogs")).toBe(1);
    engine.take("exportLogs").resolve({ v: 1, type: "export-logs-result", path: "C:\\logs\\bundle.zip", errorCode: null });
    await first;
    expect(store.getState().logExport).toEqual({ status: "done", path: "C:\\logs\\bundle.zip" });
    expect(routines.revealInFolder).toHaveBeenCalledWith("C:\\logs\\bundle.zip");
    actions.dismissActionError();
    expect(store.getState().logExport).toBeNull();
  });

  it.each([
    ["a result without a path", (call: { resolve(v: unknown): void }) => call.resolve({ v: 1, type: "export-logs-result", path: null, errorCode: "FILESYSTEM_ERROR" }), "FILESYSTEM_ERROR"],
    ["a failed operation", (call: { reject(e: unknown): void }) => call.reject("engine did not emit export-logs-result"), "engine did not emit export-logs-result"],
  ] as const)("%s ends as failed, and the next press tries again", async (_name, answer, logged) => {
    const { engine, routines, store, actions } = await homeStore(suite());
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const first = actions.exportLogs();
    answer(engine.take("exportLogs") as never);
    await first;
    expect(store.getState().logExport).toEqual({ status: "failed" });
    expect(error).toHaveBeenCalledWith("log export failed:", logged);
    expect(routines.revealInFolder).not.toHaveBeenCalled();
    void actions.exportLogs();
    expect(engine.count("exportLogs")).toBe(1);
  });
});

describe("follow-up actions", () => {
  it("opens installed apps and web versions, and does nothing for apps without them", async () => {
    const { routines, actions } = await homeStore([
      installed("scribo", { webUrl: "https://web.example/scribo" }),
      app("pagino"),
      installed("tabulo"),
    ]);
    actions.openApp("pagino");
    actions.openInBrowser("pagino");
    actions.openApp("ghost");
    expect(routines.openPath).not.toHaveBeenCalled();
    expect(routines.openExternal).not.toHaveBeenCalled();
    actions.openApp("tabulo");
    actions.openAllApps();
    actions.openInBrowser("scribo");
    actions.quit();
    expect(routines.openPath.mock.calls).toEqual([["C:\\tabulo"], ["C:\\scribo"], ["C:\\tabulo"]]);
    expect(routines.openExternal).toHaveBeenCalledWith("https://web.example/scribo");
    expect(routines.quitApp).toHaveBeenCalledOnce();
  });
});
