// @vitest-environment node
// What the store shows after odd engine answers, failures and leaving a run:
// nothing may read as a success it was not, and nothing may leave the user stuck.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { EngineRecord } from "../engine/protocol";
import { app, done, FakeEngine, fakeRoutines, flush, hello, homeStore, result } from "./fake-engine";
import { finishTitleKey } from "./results";
import { createInstallerStore } from "./store";

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const progress = (appId: string, percent: number): EngineRecord => ({
  v: 1,
  type: "progress",
  app: appId,
  percent,
  indeterminate: false,
});
const installed = (id: string, fields = {}) =>
  app(id, { installedVersion: "1.0", source: "msi", installedPath: `/opt/${id}`, ...fields });

/** A wizard for `apps` whose run the engine has been handed, from the destination step. */
async function wizardRun(apps: string[], installDir?: string) {
  const setup = await homeStore([app("scribo"), app("tabulo"), app("vistro")], { capabilities: ["export-logs"] });
  setup.actions.beginInstall(apps);
  setup.actions.setAgreed(true);
  setup.actions.wizardNext();
  if (installDir) {
    setup.routines.pickInstallDir.mockResolvedValueOnce(installDir);
    const changed = setup.actions.changeInstallDir();
    await flush();
    setup.engine.take("diskFree").resolve({ freeBytes: 10 ** 12, writable: true });
    await changed;
  }
  const finished = setup.actions.wizardInstall();
  await flush();
  return { ...setup, run: setup.engine.take("run"), finished };
}

describe("a wizard run's outcome", () => {
  it("a done that leaves the run's apps out counts them as failed, never as a success", async () => {
    const { store, run, finished } = await wizardRun(["scribo", "tabulo"]);
    run.resolve(done([], { exitCode: 2, error: "unknown option --bogus" }));
    await finished;
    const wizard = store.getState().wizard!;
    expect(wizard.step).toBe("finish");
    expect(wizard.done?.results.map((r) => [r.app, r.status, r.errorCode])).toEqual([
      ["scribo", "failed", "ENGINE_EXITED"],
      ["tabulo", "failed", "ENGINE_EXITED"],
    ]);
    expect(finishTitleKey(wizard)).toBe("wizard.finish.failed");
  });

  it("after its result an app's record is final, and records for apps outside the run are ignored", async () => {
    const { store, run, finished } = await wizardRun(["scribo", "tabulo"]);
    run.emit(result("scribo", "installed", null, "2.0"));
    run.emit(progress("scribo", 10));
    run.emit(result("scribo", "installed", null, "3.0"));
    run.emit(result("scribo", "failed", "INSTALL_FAILED"));
    run.emit(result("vistro", "installed", null, "9.0"));
    run.emit(progress("vistro", 50));
    let state = store.getState();
    expect(state.wizard?.progress.scribo).toMatchObject({ percent: 100, status: "installed" });
    expect(state.wizard?.progress).not.toHaveProperty("vistro");
    expect(state.catalog.map((a) => [a.id, a.installedVersion])).toEqual([
      ["scribo", "2.0"],
      ["tabulo", null],
      ["vistro", null],
    ]);
    run.emit(result("tabulo", "failed", "DOWNLOAD_FAILED"));
    run.resolve(done([result("scribo", "failed"), result("tabulo", "failed", "DOWNLOAD_FAILED"), result("vistro", "installed")]));
    await finished;
    state = store.getState();
    expect(state.wizard?.done?.results.map((r) => [r.app, r.status])).toEqual([
      ["scribo", "installed"],
      ["tabulo", "failed"],
    ]);
    expect(finishTitleKey(state.wizard!)).toBe("wizard.finish.partial");
  });

  it("Try again runs the same action for the failed and cancelled apps only, in the same place, without the terms", async () => {
    const { engine, store, actions, run, finished } = await wizardRun(["scribo", "tabulo", "vistro"], "/Volumes/Apps");
    run.resolve(
      done([result("scribo", "installed"), result("tabulo", "failed", "DOWNLOAD_FAILED"), result("vistro", "cancelled")]),
    );
    await finished;
    const again = actions.retryFailed();
    expect(store.getState().wizard).toMatchObject({
      action: "install",
      apps: ["tabulo", "vistro"],
      step: "installation",
      agreed: true,
      installDir: "/Volumes/Apps",
    });
    await flush();
    const retry = engine.take("run");
    expect(retry.args).toEqual([{ action: "install", apps: ["tabulo", "vistro"], installDir: "/Volumes/Apps" }]);
    retry.resolve(done([result("tabulo", "installed"), result("vistro", "installed")]));
    await again;
    expect(finishTitleKey(store.getState().wizard!)).toBe("wizard.finish.success");
  });

  it("a log bundle saved for one run is not shown for the next, nor is an export that answers late", async () => {
    const { engine, store, actions, run, finished } = await wizardRun(["scribo"]);
    run.resolve(done([result("scribo", "failed", "DOWNLOAD_FAILED")]));
    await finished;
    const exported = actions.exportLogs();
    engine.take("exportLogs").resolve({ v: 1, type: "export-logs-result", path: "/tmp/first.zip", errorCode: null });
    await exported;
    expect(store.getState().logExport).toEqual({ status: "done", path: "/tmp/first.zip" });

    const again = actions.retryFailed();
    expect(store.getState().logExport).toBeNull();
    await flush();
    engine.take("run").resolve(done([result("scribo", "failed", "DOWNLOAD_FAILED")]));
    await again;
    expect(store.getState().logExport).toBeNull();

    const late = actions.exportLogs();
    const call = engine.take("exportLogs");
    void actions.retryFailed();
    call.resolve({ v: 1, type: "export-logs-result", path: "/tmp/late.zip", errorCode: null });
    await late;
    expect(store.getState().logExport).toBeNull();
  });
});

describe("leaving a finished wizard and opening apps", () => {
  it.each([
    ["Back to Home", "backToHome"],
    ["a card's Install", "beginInstall"],
    ["Done", "finishWizard"],
  ] as const)("%s refreshes the catalogue, so Open finds the new app's path", async (_name, leave) => {
    const { engine, routines, store, actions, run, finished } = await wizardRun(["scribo"]);
    run.resolve(done([result("scribo", "installed", null, "1.0")]));
    await finished;
    if (leave === "beginInstall") actions.beginInstall(["tabulo"]);
    else void actions[leave]();
    expect(engine.count("hello")).toBe(1);
    const opened = actions.openApp("scribo");
    engine.take("hello").resolve(hello([installed("scribo"), app("tabulo"), app("vistro")]));
    await opened;
    expect(routines.openPath).toHaveBeenCalledWith("/opt/scribo");
    expect(store.getState().notice).toBeNull();
  });

  it("tells the user when an app cannot be opened, in the app, in the browser or with Open All", async () => {
    const { routines, store, actions } = await homeStore([
      installed("scribo", { webUrl: "https://example.com/scribo" }),
      installed("tabulo", { installedPath: null }),
      app("vistro"),
    ]);
    routines.openPath.mockResolvedValueOnce(false);
    await actions.openApp("scribo");
    expect(store.getState().notice).toEqual({ type: "open-failed", apps: ["scribo"] });
    actions.dismissNotice();
    await actions.openApp("tabulo");
    expect(store.getState().notice).toEqual({ type: "open-failed", apps: ["tabulo"] });

    routines.openExternal.mockResolvedValueOnce(false);
    await actions.openInBrowser("scribo");
    expect(store.getState().notice).toEqual({ type: "browser-failed", apps: ["scribo"] });

    actions.dismissNotice();
    await actions.openAllApps();
    expect(routines.openPath).toHaveBeenLastCalledWith("/opt/scribo");
    expect(store.getState().notice).toEqual({ type: "open-failed", apps: ["tabulo"] });
  });
});

describe("refreshes take the engine's word for what a run changed", () => {
  it("a removal whose engine died is shown as removed once the next engine reports it gone", async () => {
    const { engine, store, actions } = await homeStore([installed("scribo"), installed("tabulo")]);
    vi.spyOn(console, "error").mockImplementation(() => {});
    actions.requestUninstall("scribo");
    const removal = actions.confirmUninstall();
    await flush();
    engine.take("uninstall").reject("engine exited without a done event");
    await flush();
    // tabulo's installed facts are kept though this answer lacks them; scribo's are the engine's.
    engine.take("hello").resolve(hello([app("scribo"), app("tabulo")]));
    await removal;
    expect(store.getState().catalog.map((a) => [a.id, a.installedVersion])).toEqual([
      ["scribo", null],
      ["tabulo", "1.0"],
    ]);
  });
});

describe("apps another engine is working on", () => {
  it("are marked busy, left out of Select All, and watched until a refresh shows the outcome", async () => {
    vi.useFakeTimers();
    const engine = new FakeEngine();
    const store = createInstallerStore({ client: engine, routines: fakeRoutines() });
    const { actions } = store;
    engine.take("hello").resolve(hello([installed("scribo", { busy: true }), app("tabulo")]));
    await actions.start();
    engine.take("checkUpdates").resolve({ v: 1, type: "update-check-result", apps: [] });
    expect(store.getState().catalog[0]?.busy).toBe(true);
    actions.toggleSelectAll();
    expect([...store.getState().selected]).toEqual(["tabulo"]);

    expect(engine.count("hello")).toBe(0);
    await vi.advanceTimersByTimeAsync(3000);
    engine.take("hello").resolve(hello([installed("scribo", { busy: true }), app("tabulo")]));
    await vi.advanceTimersByTimeAsync(3000);
    // The other engine removed it: the page takes its word.
    engine.take("hello").resolve(hello([app("scribo"), app("tabulo")]));
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().catalog[0]).toMatchObject({ installedVersion: null });
    expect(store.getState().catalog[0]?.busy).toBeUndefined();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(engine.count("hello")).toBe(0);
  });
});

describe("updates on the home screen", () => {
  it("a failed update stays on its card to be updated again; Select All leaves out apps being updated", async () => {
    const { engine, store, actions } = await homeStore([
      installed("scribo", { updateAvailable: true, latestVersion: "2.0" }),
      installed("tabulo", { updateAvailable: true, latestVersion: "2.0" }),
    ]);
    const first = actions.updateApps(["scribo", "tabulo"]);
    await flush();
    const run = engine.take("run");
    run.emit(progress("scribo", 40));
    run.emit(result("scribo", "failed", "DOWNLOAD_FAILED"));
    run.emit(progress("scribo", 90));
    expect(store.getState().inline.scribo).toMatchObject({ status: "failed", percent: 40 });
    actions.toggleSelectAll();
    expect([...store.getState().selected]).toEqual(["scribo"]);
    actions.toggleSelectAll();
    run.resolve(done([result("scribo", "failed", "DOWNLOAD_FAILED")]));
    await flush();
    engine.take("hello").resolve(hello([installed("scribo", { updateAvailable: true }), installed("tabulo")]));
    await first;
    // tabulo got no result at all: it failed too, and neither is left looking untouched.
    expect(store.getState().inline).toMatchObject({
      scribo: { kind: "update", status: "failed" },
      tabulo: { kind: "update", status: "failed" },
    });

    const again = actions.updateApps(["scribo"]);
    await flush();
    expect(engine.take("run").args).toEqual([{ action: "update", apps: ["scribo"] }]);
    expect(store.getState().inline.scribo?.status).toBeUndefined();
    void again;
  });
});
