// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import type { EngineRecord } from "../engine/protocol";
import { requiredBytesOf } from "./catalog";
import { app, done, flush, hello, homeStore, result } from "./fake-engine";
import { finishTitleKey } from "./results";
import { isInstalling } from "./wizard";

afterEach(() => {
  vi.restoreAllMocks();
});

const progress = (appId: string, percent: number, extra: Partial<EngineRecord> = {}): EngineRecord =>
  ({ v: 1, type: "progress", app: appId, percent, indeterminate: false, ...extra }) as EngineRecord;
const stage = (appId: string, name: string): EngineRecord => ({ v: 1, type: "stage", app: appId, stage: name });
const space = (freeBytes: number, writable = true) => ({ freeBytes, writable });

const suite = [app("scribo", { sizeBytes: 100 }), app("tabulo", { sizeBytes: 100 }), app("pagino", { sizeBytes: 100 })];

/** A wizard for the apps, stepped to its destination step. */
async function atDestination(apps = ["scribo", "tabulo"], fields = {}) {
  const setup = await homeStore(suite, fields);
  setup.actions.beginInstall(apps);
  setup.actions.setAgreed(true);
  setup.actions.wizardNext();
  return setup;
}

/** A wizard whose run has been handed to the engine. */
async function installing(apps = ["scribo", "tabulo"]) {
  const setup = await atDestination(apps);
  const finished = setup.actions.wizardInstall();
  await flush();
  const run = setup.engine.take("run");
  return { ...setup, run, finished };
}

describe("wizard steps", () => {
  it("does nothing for an empty list of apps", async () => {
    const { store, actions } = await homeStore(suite);
    const before = store.getState();
    actions.beginInstall([]);
    expect(store.getState()).toBe(before);
  });

  it.each([
    [[], ["terms", "destination", "installation", "finish", "finish"], false],
    [["skip-terms"], ["destination", "installation", "finish", "finish", "finish"], true],
  ])("with capabilities %j steps forward through %j", async (capabilities, steps, agreed) => {
    const { store, actions } = await homeStore(suite, { capabilities, defaultInstallDir: "D:\\Apps" });
    actions.beginInstall(["pagino"], "update");
    expect(store.getState()).toMatchObject({
      phase: "wizard",
      wizard: { action: "update", agreed, installDir: "D:\\Apps", insufficientSpace: false, progress: { pagino: { status: "pending" } } },
    });
    const seen = [store.getState().wizard!.step];
    for (let i = 0; i < 4; i++) {
      actions.wizardNext();
      seen.push(store.getState().wizard!.step);
    }
    expect(seen).toEqual(steps);
    for (let i = 0; i < 5; i++) actions.wizardBack();
    expect(store.getState().wizard!.step).toBe(steps[0]);
  });

  it("leaves for home keeping the wizard, or drops it to customise", async () => {
    const { store, actions } = await atDestination(["scribo", "pagino"]);
    actions.backToHome();
    expect(store.getState()).toMatchObject({ phase: "home", wizard: { step: "destination" } });
    actions.continueWizard();
    expect(store.getState().phase).toBe("wizard");
    actions.customise();
    expect(store.getState()).toMatchObject({ phase: "home", wizard: null });
    expect([...store.getState().selected]).toEqual(["scribo", "pagino"]);
    actions.continueWizard();
    expect(store.getState().phase).toBe("home");
  });
});

describe("install location and free space", () => {
  it.each([
    [{ sizeBytes: 3 }, 11],
    [{ sizeBytes: 3, requiredBytes: 5 }, 5],
    [{ sizeBytes: 3, requiredBytes: null }, 11],
    [{ sizeBytes: null }, 0],
  ])("an app with %j needs %d bytes", (fields, bytes) => {
    expect(requiredBytesOf(app("x", fields))).toBe(bytes);
  });

  it.each([
    ["exactly the required space is enough", 700, false, 700],
    ["one byte less is not", 699, true, 699],
    ["an unmeasured location raises no warning", null, false, undefined],
  ])("%s", async (_name, free, insufficient, freeBytes) => {
    const { engine, store, actions } = await atDestination(["scribo", "tabulo", "ghost"]);
    const checked = actions.checkDisk();
    const call = engine.take("diskFree");
    expect(call.args).toEqual(["/Applications"]);
    call.resolve(free === null ? null : space(free));
    await checked;
    expect(store.getState().wizard).toMatchObject({ insufficientSpace: insufficient });
    expect(store.getState().wizard?.freeBytes).toBe(freeBytes);
  });

  it("measures a newly chosen folder; a cancelled picker changes and measures nothing", async () => {
    const { engine, routines, store, actions } = await atDestination();
    routines.pickInstallDir.mockResolvedValueOnce(null);
    await actions.changeInstallDir();
    expect(routines.pickInstallDir).toHaveBeenCalledWith("/Applications");
    expect(store.getState().wizard?.installDir).toBe("/Applications");
    expect(engine.count("diskFree")).toBe(0);

    routines.pickInstallDir.mockResolvedValueOnce("/Volumes/Big");
    const changed = actions.changeInstallDir();
    await flush();
    expect(store.getState().wizard?.installDir).toBe("/Volumes/Big");
    engine.take("diskFree").resolve(space(10));
    await changed;
    expect(store.getState().wizard).toMatchObject({ insufficientSpace: true, freeBytes: 10 });

    const reset = actions.resetInstallDir();
    expect(store.getState().wizard?.installDir).toBe("/Applications");
    const call = engine.take("diskFree");
    expect(call.args).toEqual(["/Applications"]);
    call.resolve(space(1000));
    await reset;
    expect(store.getState().wizard?.insufficientSpace).toBe(false);
  });

  it.each([
    ["Change", "changeInstallDir"],
    ["Reset", "resetInstallDir"],
  ] as const)("after %s the old folder's figure and alert are gone until the new folder's answer", async (_name, action) => {
    const { engine, routines, store, actions } = await atDestination();
    routines.pickInstallDir.mockResolvedValue("/Volumes/Small");
    const first = actions.changeInstallDir();
    await flush();
    engine.take("diskFree").resolve(space(10));
    await first;
    expect(store.getState().wizard).toMatchObject({ installDir: "/Volumes/Small", freeBytes: 10, insufficientSpace: true });

    routines.pickInstallDir.mockResolvedValue("/Volumes/Big");
    const moved = actions[action]();
    await flush();
    const expectedDir = action === "changeInstallDir" ? "/Volumes/Big" : "/Applications";
    expect(store.getState().wizard).toMatchObject({ installDir: expectedDir, insufficientSpace: false });
    expect(store.getState().wizard).not.toHaveProperty("freeBytes");
    const call = engine.take("diskFree");
    expect(call.args).toEqual([expectedDir]);
    call.resolve(space(5000));
    await moved;
    expect(store.getState().wizard).toMatchObject({ freeBytes: 5000, insufficientSpace: false });
  });

  it("a location that cannot be written to is marked until another folder is chosen", async () => {
    const { engine, routines, store, actions } = await atDestination();
    const checked = actions.checkDisk();
    engine.take("diskFree").resolve(space(10 ** 9, false));
    await checked;
    expect(store.getState().wizard).toMatchObject({ unwritable: true, insufficientSpace: false, freeBytes: 10 ** 9 });

    routines.pickInstallDir.mockResolvedValueOnce("/Volumes/Big");
    const moved = actions.changeInstallDir();
    await flush();
    expect(store.getState().wizard).not.toHaveProperty("unwritable");
    engine.take("diskFree").resolve(space(10 ** 9));
    await moved;
    expect(store.getState().wizard).not.toHaveProperty("unwritable");
  });

  it("an answer for an earlier folder that arrives last is ignored", async () => {
    const { engine, routines, store, actions } = await atDestination();
    const atDefault = actions.checkDisk();
    routines.pickInstallDir.mockResolvedValueOnce("/Volumes/Big");
    const moved = actions.changeInstallDir();
    await flush();
    const [oldCall, newCall] = [engine.take("diskFree"), engine.take("diskFree")];
    expect([oldCall.args, newCall.args]).toEqual([["/Applications"], ["/Volumes/Big"]]);
    newCall.resolve(space(5000));
    await moved;
    oldCall.resolve(space(10));
    await atDefault;
    expect(store.getState().wizard).toMatchObject({ installDir: "/Volumes/Big", freeBytes: 5000, insufficientSpace: false });
  });
});

describe("starting the run", () => {
  it.each([
    [["scribo", "pagino"], false],
    [["scribo", "tabulo"], true],
  ])("with missing frameworks, a wizard of %j asks first: %s", async (apps, asks) => {
    const { engine, store, actions } = await atDestination(apps);
    const check = actions.checkForUpdates();
    engine.take("checkUpdates").resolve({ v: 1, type: "update-check-result", apps: [], missingFrameworks: ["vclibs"] });
    await check;
    void actions.wizardInstall();
    await flush();
    expect(store.getState().dialog).toEqual(asks ? { type: "dependency" } : null);
    expect(engine.count("run")).toBe(asks ? 0 : 1);
    if (asks) {
      void actions.confirmDependencyInstall();
      await flush();
      expect(store.getState().dialog).toBeNull();
      expect(engine.take("run").args).toEqual([{ action: "install", apps, installDir: "/Applications" }]);
    }
  });

  it("follows every app's progress and shows finish as soon as the last app has its result", async () => {
    const { store, run, finished } = await installing();
    expect(store.getState().wizard?.step).toBe("installation");
    run.emit(stage("scribo", "download"));
    run.emit(progress("scribo", 40, { detailCode: "DOWNLOADING", detailArgs: { downloadedBytes: 4, totalBytes: 8 } }));
    run.emit(progress("tabulo", 10, { indeterminate: true }));
    expect(store.getState().wizard?.progress).toEqual({
      scribo: {
        percent: 40,
        indeterminate: false,
        status: "pending",
        stage: "download",
        detailCode: "DOWNLOADING",
        detailArgs: { downloadedBytes: 4, totalBytes: 8 },
        transfer: expect.objectContaining({ downloaded: 4, total: 8 }),
      },
      tabulo: { percent: 10, indeterminate: true, status: "pending" },
    });
    // A record without counts (a retry that does not say what it kept) keeps the bytes received.
    run.emit(progress("scribo", 50));
    expect(store.getState().wizard?.progress.scribo).toEqual({
      percent: 50,
      indeterminate: false,
      status: "pending",
      stage: "download",
      transfer: expect.objectContaining({ downloaded: 4, total: 8 }),
    });

    run.emit(result("scribo", "installed", null, "1.0"));
    expect(store.getState().wizard?.step).toBe("installation");
    run.emit(result("tabulo", "failed", "DISK_SPACE"));
    expect(store.getState().wizard).toMatchObject({
      step: "finish",
      progress: { scribo: { percent: 100, status: "installed" }, tabulo: { status: "failed", errorCode: "DISK_SPACE" } },
    });
    expect(store.getState().wizard?.done).toBeUndefined();
    expect(store.getState().catalog[0]).toMatchObject({ installedVersion: "1.0", updateAvailable: false });

    const last = done([result("scribo", "installed"), result("tabulo", "failed", "DISK_SPACE")], {
      installerRetired: { reason: "moved", downloadUrl: "https://example.com" },
    });
    run.resolve(last);
    await finished;
    expect(store.getState().wizard).toMatchObject({ step: "finish", done: { ...last, action: "install", exitCode: 1 } });
    expect(store.getState().dialog?.type).toBe("installer-retired");
  });

  it("a run that breaks off still reaches finish with the built record", async () => {
    const { store, run, finished } = await installing();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    run.emit(result("scribo", "installed"));
    run.reject(new Error("engine exited without a done event"));
    await finished;
    expect(error).toHaveBeenCalledWith("install run failed:", expect.any(Error));
    expect(store.getState().wizard).toMatchObject({
      step: "finish",
      done: {
        exitCode: 1,
        results: [
          { app: "scribo", status: "installed", errorCode: null },
          { app: "tabulo", status: "failed", errorCode: "ENGINE_EXITED" },
        ],
      },
    });
  });
});

describe("cancel and back", () => {
  it("a confirmed whole-run cancel hides the cancel link and the run goes on to its done", async () => {
    const { engine, store, actions, run, finished } = await installing();
    actions.requestCancelWizard();
    actions.closeDialog();
    expect(engine.cancels).toEqual([]);
    actions.requestCancelWizard();
    actions.confirmCancel();
    expect(engine.cancels).toEqual([undefined]);
    expect(store.getState()).toMatchObject({ dialog: null, wizard: { cancelRequested: true, step: "installation" } });
    expect(isInstalling(store.getState().wizard)).toBe(false);
    run.emit(result("scribo", "installed"));
    run.resolve(done([result("scribo", "installed"), result("tabulo", "cancelled")]));
    await finished;
    expect(store.getState().wizard).toMatchObject({ step: "finish", cancelRequested: true });
  });

  it.each([
    ["back-install", "requestBackFromInstall"],
    ["back-home", "requestBackToHome"],
  ] as const)("asks before leaving an active installation (%s)", async (scope, request) => {
    const { engine, store, actions, run } = await installing();
    actions[request]();
    expect(store.getState().dialog).toEqual({ type: "cancel-confirm", scope });
    expect(engine.cancels).toEqual([]);
    actions.confirmCancel();
    expect(engine.cancels).toEqual([undefined]);
    if (scope === "back-home") {
      expect(store.getState()).toMatchObject({ phase: "home", wizard: null, selected: new Set() });
    } else {
      expect(store.getState().wizard).toMatchObject({ step: "destination", progress: { scribo: { status: "pending" } } });
    }
    run.resolve(done([]));
  });

  it("goes back at once once a cancel was confirmed", async () => {
    const { engine, store, actions } = await installing();
    actions.requestCancelWizard();
    actions.confirmCancel();
    actions.requestBackFromInstall();
    expect(store.getState().dialog).toBeNull();
    expect(engine.cancels).toEqual([undefined, undefined]);
    expect(store.getState().wizard).toMatchObject({ step: "destination" });
    expect(store.getState().wizard).not.toHaveProperty("cancelRequested");
  });

  it("an abandoned run's late records and result never touch the wizard the user returned to", async () => {
    const { engine, store, actions, run: oldRun, finished: oldFinished } = await installing();
    oldRun.emit(progress("scribo", 60));
    actions.requestBackFromInstall();
    actions.confirmCancel();
    const returned = store.getState().wizard;
    oldRun.emit(result("scribo", "cancelled"));
    oldRun.emit(result("tabulo", "cancelled"));
    oldRun.resolve(done([result("scribo", "cancelled"), result("tabulo", "cancelled")]));
    await oldFinished;
    expect(store.getState().wizard).toBe(returned);
    expect(store.getState().wizard?.step).toBe("destination");

    const again = actions.wizardInstall();
    await flush();
    const newRun = engine.take("run");
    expect(isInstalling(store.getState().wizard)).toBe(true);
    newRun.emit(result("scribo", "installed"));
    newRun.resolve(done([result("scribo", "installed"), result("tabulo", "installed")]));
    await again;
    expect(store.getState().wizard).toMatchObject({ step: "finish", done: { results: [{ status: "installed" }, {}] } });
  });

  it.each([
    ["wizard", "requestCancelWizard", "every app's result"],
    ["back-install", "requestBackFromInstall", "every app's result"],
    ["back-home", "requestBackToHome", "every app's result"],
    ["wizard", "requestCancelWizard", "its done"],
    ["back-home", "requestBackToHome", "a failure"],
  ] as const)("a %s cancel (%s) confirmed after the run ended by %s changes nothing", async (_scope, request, ending) => {
    const { engine, store, actions, run, finished } = await installing();
    vi.spyOn(console, "error").mockImplementation(() => {});
    run.emit(result("scribo", "installed"));
    actions[request]();
    expect(store.getState().dialog?.type).toBe("cancel-confirm");
    if (ending === "every app's result") run.emit(result("tabulo", "installed"));
    if (ending === "its done") run.resolve(done([result("scribo", "installed"), result("tabulo", "installed")]));
    if (ending === "a failure") run.reject("engine exited without a done event");
    await flush();
    expect(store.getState().dialog).toBeNull();

    // A confirmation that was already on its way when the dialog closed.
    store.setState({ dialog: store.getState().dialog ?? { type: "cancel-confirm", scope: "wizard" } });
    const before = store.getState().wizard;
    actions.confirmCancel();
    expect(engine.cancels).toEqual([]);
    expect(store.getState()).toMatchObject({ phase: "wizard", dialog: null });
    expect(store.getState().wizard).toBe(before);
    run.resolve(done([result("scribo", "installed"), result("tabulo", "installed")]));
    await finished;
    const wizard = store.getState().wizard!;
    expect(wizard.cancelRequested).toBeUndefined();
    if (ending !== "a failure") expect(finishTitleKey(wizard)).toBe("wizard.finish.success");
  });

  it.each([
    ["Back to Home", "requestBackToHome"],
    ["Go back", "requestBackFromInstall"],
  ] as const)("apps installed by a run abandoned with %s show as installed, and their paths come with a refresh", async (_name, request) => {
    const { engine, store, actions, run, finished } = await installing();
    actions[request]();
    actions.confirmCancel();
    run.emit(result("scribo", "installed", null, "1.0"));
    run.emit(result("tabulo", "cancelled"));
    expect(store.getState().catalog[0]).toMatchObject({ installedVersion: "1.0", updateAvailable: false });
    expect(store.getState().catalog[1]?.installedVersion).toBeNull();
    expect(engine.count("hello")).toBe(0);
    run.resolve(done([result("scribo", "installed"), result("tabulo", "cancelled")]));
    await finished;
    engine.take("hello").resolve(hello([app("scribo", { installedVersion: "1.0", installedPath: "/Applications/Scribo.app" }), ...suite.slice(1)]));
    await flush();
    expect(store.getState().catalog[0]).toMatchObject({ installedVersion: "1.0", installedPath: "/Applications/Scribo.app" });
  });

  it("an abandoned run that a failure ends leaves the wizard alone as well", async () => {
    const { engine, store, actions, run, finished } = await installing();
    vi.spyOn(console, "error").mockImplementation(() => {});
    actions.backFromInstall();
    const returned = store.getState().wizard;
    run.reject("engine exited without a done event");
    await finished;
    expect(store.getState().wizard).toBe(returned);
    expect(engine.count("hello")).toBe(1);
  });
});

describe("a wizard run waiting behind a home-screen run", () => {
  async function queuedBehindUpdate() {
    const setup = await homeStore([...suite, app("vistro", { installedVersion: "1", updateAvailable: true })]);
    const update = setup.actions.updateApps(["vistro"]);
    await flush();
    const updateRun = setup.engine.take("run");
    setup.actions.beginInstall(["scribo"]);
    setup.actions.setAgreed(true);
    setup.actions.wizardNext();
    const wizardRun = setup.actions.wizardInstall();
    await flush();
    expect(setup.engine.count("run")).toBe(0);
    expect(setup.store.getState().wizard).toMatchObject({ step: "installation", progress: { scribo: { status: "pending" } } });
    return { ...setup, update, updateRun, wizardRun };
  }

  it("a confirmed cancel does not reach the update; the waiting run ends cancelled without starting", async () => {
    const { engine, store, actions, updateRun, wizardRun } = await queuedBehindUpdate();
    actions.requestCancelWizard();
    actions.confirmCancel();
    expect(engine.cancels).toEqual([]);
    updateRun.resolve(done([result("vistro", "updated")]));
    await flush();
    await wizardRun;
    expect(engine.count("run")).toBe(0);
    expect(store.getState().wizard).toMatchObject({
      step: "finish",
      cancelRequested: true,
      progress: { scribo: { status: "cancelled" } },
      done: { exitCode: 2, results: [{ app: "scribo", status: "cancelled" }] },
    });
  });

  it("a run the user went back from never starts", async () => {
    const { engine, store, actions, updateRun, wizardRun } = await queuedBehindUpdate();
    actions.requestBackFromInstall();
    actions.confirmCancel();
    updateRun.resolve(done([result("vistro", "updated")]));
    await flush();
    await wizardRun;
    expect(engine.count("run")).toBe(0);
    expect(store.getState().wizard?.step).toBe("destination");
    // Only the update's refresh: nothing of the wizard's run reached the engine.
    expect(engine.count("hello")).toBe(1);
  });
});
