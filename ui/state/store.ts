// The installer's store: the state record, the run queue and every action.
// Actions are created once per store and read the state current when they run.

import type { EngineClient } from "../engine/client";
import type { DoneRecord, HelloRecord } from "../engine/protocol";
import type { HostRoutines } from "../engine/utilities";
import { appsAwaitingLatest, helloToState, mergeUpdateCheck, refreshFromHello } from "./catalog";
import {
  appsLeftInRun,
  applyInlineRecord,
  isInlineBusy,
  withInlineEntries,
  withoutInlineEntries,
} from "./inline";
import { cancelledBeforeStart, synthesizedDone } from "./results";
import { createRunQueue } from "./run-queue";
import { initialState, type InstallerActions, type InstallerState } from "./state";
import { createStore, type Store } from "./store-core";
import {
  FRAMEWORK_APPS,
  applyDiskFree,
  applyWizardRecord,
  dialogAfterRun,
  isInstalling,
  newWizard,
  stepAfter,
  stepBefore,
  wizardBeforeRun,
  wizardSteps,
  withInstallDir,
} from "./wizard";

export interface InstallerStore extends Store<InstallerState> {
  readonly actions: InstallerActions;
}

export interface InstallerStoreOptions {
  client: EngineClient;
  routines: HostRoutines;
  /** Ask for the catalogue at once, as the page does on opening (default true). */
  prefetch?: boolean;
}

/** The text of a failure: "Error: " and the message for an error object, a host failure as itself. */
export function failureText(error: unknown): string {
  return String(error);
}

export function createInstallerStore({ client, routines, prefetch = true }: InstallerStoreOptions): InstallerStore {
  const store = createStore<InstallerState>(initialState);
  const { getState: get, setState: set } = store;
  const runQueue = createRunQueue();
  let nextRunId = 0;
  // The run the queue is executing: a wizard's cancel must not reach an update
  // or removal started on the home screen, and a cancel for an app whose run
  // still waits must not reach the run in progress.
  let running: { kind: "wizard" | "inline"; runId: number } | null = null;
  let keptHello: Promise<HelloRecord> | null = null;

  function askHello(): Promise<HelloRecord> {
    const request = client.hello();
    keptHello = request;
    request.catch(() => {
      if (keptHello === request) keptHello = null;
    });
    return request;
  }

  function queueRun(kind: "wizard" | "inline", runId: number, task: () => Promise<DoneRecord>): Promise<DoneRecord> {
    return runQueue.enqueue(async () => {
      running = { kind, runId };
      try {
        return await task();
      } finally {
        running = null;
      }
    });
  }

  /** Cancels the whole run in progress, unless that is a home-screen run. */
  function cancelWizardRun(): void {
    if (running?.kind !== "inline") client.cancel();
  }

  function refreshCatalog(): Promise<void> {
    return client.hello().then(
      (hello) => {
        set((state) => refreshFromHello(state, hello));
        if (hello.mode === "offline") return;
        const awaiting = appsAwaitingLatest(get().catalog);
        if (awaiting.length > 0) void checkForUpdates(awaiting);
      },
      (error: unknown) => {
        console.error("catalog refresh failed:", error);
      },
    );
  }

  function applySelection(selected: ReadonlySet<string>): void {
    const wizard = get().wizard;
    const differs =
      wizard !== null && (selected.size !== wizard.apps.length || wizard.apps.some((id) => !selected.has(id)));
    set(differs ? { selected, wizard: null } : { selected });
  }

  function checkForUpdates(appIds?: readonly string[]): Promise<void> {
    // Views may pass an event object when wired straight to a click.
    const apps = Array.isArray(appIds) ? appIds : [];
    set({ checkingUpdates: true });
    return client.checkUpdates(apps, (record) => set((state) => mergeUpdateCheck(state, record))).then(
      (record) => set((state) => ({ ...mergeUpdateCheck(state, record), checkingUpdates: false })),
      (error: unknown) => {
        console.error("check-updates failed:", error);
        set({ checkingUpdates: false });
      },
    );
  }

  function checkDisk(): Promise<void> {
    const wizard = get().wizard;
    if (!wizard) return Promise.resolve();
    const dir = wizard.installDir;
    return client.diskFree(dir).then((free) => set((state) => applyDiskFree(state, dir, free)));
  }

  function setInstallDir(dir: string): Promise<void> {
    set((state) => (state.wizard ? { wizard: withInstallDir(state.wizard, dir) } : null));
    return checkDisk();
  }

  function startWizardRun(): Promise<void> {
    const wizard = get().wizard;
    if (!wizard) return Promise.resolve();
    const runId = ++nextRunId;
    set({ wizard: { ...wizard, step: "installation", runId } });
    const request = { action: wizard.action, apps: wizard.apps, installDir: wizard.installDir };
    const ours = () => get().wizard?.runId === runId;
    let started = false;
    // An abandoned run that reached the engine may have installed apps: the
    // catalogue is asked again for their paths once it has ended.
    const ended = () => {
      if (!ours() && started) void refreshCatalog();
    };
    return queueRun("wizard", runId, () => {
      const current = get().wizard;
      // Abandoned while it waited: a run the user went back from never starts.
      if (!current || current.runId !== runId) return Promise.resolve(synthesizedDone(wizard));
      // Cancelled while it waited: nothing was installed, every app is cancelled.
      if (current.cancelRequested) {
        const done = cancelledBeforeStart(current.action, current.apps);
        for (const result of done.results) set((state) => applyWizardRecord(state, runId, result));
        return Promise.resolve(done);
      }
      started = true;
      return client.run(request, (record) => set((state) => applyWizardRecord(state, runId, record)));
    }).then(
      (done) => {
        ended();
        if (!ours()) return;
        set((state) => ({
          wizard: { ...state.wizard!, done, step: "finish" },
          dialog: done.installerRetired
            ? { type: "installer-retired", retired: done.installerRetired }
            : dialogAfterRun(state.dialog),
        }));
      },
      (error: unknown) => {
        console.error("install run failed:", error);
        ended();
        if (!ours()) return;
        set((state) => ({
          wizard: { ...state.wizard!, done: synthesizedDone(state.wizard!), step: "finish" },
          dialog: dialogAfterRun(state.dialog),
        }));
      },
    );
  }

  function backFromInstall(): void {
    cancelWizardRun();
    set((state) => (state.wizard ? { wizard: wizardBeforeRun(state.wizard) } : null));
  }

  function backToHome(): void {
    set((state) => ({ phase: "home", selected: new Set(state.wizard?.apps ?? []) }));
  }

  function finishInline(apps: readonly string[], runId: number): Promise<void> {
    set((state) => {
      const { dialog } = state;
      // A confirmation to cancel an app of this run has nothing left to cancel.
      const about = dialog?.type === "cancel-confirm" && dialog.scope === "inline" ? state.inline[dialog.app] : undefined;
      return {
        inline: withoutInlineEntries(state.inline, apps, runId),
        selected: new Set<string>(),
        ...(about?.runId === runId ? { dialog: null } : {}),
      };
    });
    return refreshCatalog();
  }

  /** Cancels one app of an update or removal: in the engine when its run is going, else in the queue. */
  function cancelInline(appId: string): void {
    const entry = get().inline[appId];
    // Its run has ended, or the app already has its result: nothing to cancel.
    if (!entry || entry.status !== undefined) return;
    if (running?.runId === entry.runId) {
      client.cancel(appId);
      return;
    }
    // Still waiting: the app is dropped from its run, which never hands it to the engine.
    const cancelled = { v: 1, type: "app-result", app: appId, status: "cancelled", errorCode: null, installedPath: null } as const;
    set((state) => applyInlineRecord(state, entry.runId, cancelled));
  }

  function runInline(
    kind: "update" | "uninstall",
    requested: readonly string[],
    failureLine: string,
  ): Promise<void> {
    // An app already waiting or being worked on is never queued a second time.
    const apps = requested.filter((id) => !isInlineBusy(get().inline, id));
    if (apps.length === 0) return Promise.resolve();
    const runId = ++nextRunId;
    set((state) => ({ inline: withInlineEntries(state.inline, apps, kind, runId) }));
    const onRecord = (record: Parameters<typeof applyInlineRecord>[2]) =>
      set((state) => applyInlineRecord(state, runId, record));
    return queueRun("inline", runId, () => {
      // Apps cancelled while the run waited are left out; with none left the engine is not started.
      const left = appsLeftInRun(get().inline, apps, runId);
      if (left.length === 0) return Promise.resolve(cancelledBeforeStart(kind, apps));
      return kind === "update" ? client.run({ action: "update", apps: left }, onRecord) : client.uninstall(left, onRecord);
    }).then(
      (done) => {
        const finished = finishInline(apps, runId);
        if (kind === "update" && done.installerRetired) {
          set({ dialog: { type: "installer-retired", retired: done.installerRetired } });
        }
        return finished;
      },
      (error: unknown) => {
        console.error(failureLine, error);
        return finishInline(apps, runId);
      },
    );
  }

  const actions: InstallerActions = {
    start() {
      set((state) => (state.catalog.length === 0 ? { phase: "loading", loadingError: null } : { loadingError: null }));
      const request = keptHello ?? askHello();
      return request.then(
        (hello) => {
          set({ ...helloToState(hello), phase: "home" });
          void checkForUpdates();
        },
        (error: unknown) => {
          set({ phase: "loading", loadingError: failureText(error) });
        },
      );
    },
    toggleSelect(appId) {
      const selected = new Set(get().selected);
      if (!selected.delete(appId)) selected.add(appId);
      applySelection(selected);
    },
    toggleSelectAll() {
      const { catalog, selected } = get();
      const all = catalog.length > 0 && catalog.every((app) => selected.has(app.id));
      applySelection(new Set(all ? [] : catalog.map((app) => app.id)));
    },
    beginInstall(appIds, action = "install") {
      if (appIds.length === 0) return;
      set((state) => ({ phase: "wizard", wizard: newWizard(state, appIds, action) }));
    },
    setAgreed(agreed) {
      set((state) => (state.wizard ? { wizard: { ...state.wizard, agreed } } : null));
    },
    wizardNext() {
      set((state) =>
        state.wizard
          ? { wizard: { ...state.wizard, step: stepAfter(wizardSteps(state.capabilities), state.wizard.step) } }
          : null,
      );
    },
    wizardBack() {
      set((state) =>
        state.wizard
          ? { wizard: { ...state.wizard, step: stepBefore(wizardSteps(state.capabilities), state.wizard.step) } }
          : null,
      );
    },
    wizardInstall() {
      const { wizard, missingFrameworks } = get();
      if (!wizard) return Promise.resolve();
      if (missingFrameworks.length > 0 && wizard.apps.some((id) => FRAMEWORK_APPS.includes(id))) {
        set({ dialog: { type: "dependency" } });
        return Promise.resolve();
      }
      return startWizardRun();
    },
    confirmDependencyInstall() {
      set({ dialog: null });
      return startWizardRun();
    },
    changeInstallDir() {
      const wizard = get().wizard;
      if (!wizard) return Promise.resolve();
      return routines.pickInstallDir(wizard.installDir).then((dir) => {
        if (dir === null || !get().wizard) return;
        return setInstallDir(dir);
      });
    },
    resetInstallDir() {
      if (!get().wizard) return Promise.resolve();
      return setInstallDir(get().defaultInstallDir);
    },
    checkDisk,
    backFromInstall,
    backToHome,
    requestBackFromInstall() {
      if (isInstalling(get().wizard)) set({ dialog: { type: "cancel-confirm", scope: "back-install" } });
      else backFromInstall();
    },
    requestBackToHome() {
      if (isInstalling(get().wizard)) set({ dialog: { type: "cancel-confirm", scope: "back-home" } });
      else backToHome();
    },
    continueWizard() {
      // Only a wizard that still exists can be returned to.
      set((state) => (state.wizard ? { phase: "wizard" } : null));
    },
    customise() {
      set((state) => ({ phase: "home", wizard: null, selected: new Set(state.wizard?.apps ?? []) }));
    },
    finishWizard() {
      set({ phase: "home", wizard: null, selected: new Set<string>() });
      return refreshCatalog();
    },
    updateApps(appIds) {
      if (appIds.length === 0) return Promise.resolve();
      return runInline("update", appIds, "update run failed:");
    },
    requestCancelWizard() {
      set({ dialog: { type: "cancel-confirm", scope: "wizard" } });
    },
    requestCancelInline(appId) {
      set({ dialog: { type: "cancel-confirm", scope: "inline", app: appId } });
    },
    confirmCancel() {
      const dialog = get().dialog;
      if (dialog?.type !== "cancel-confirm") return;
      set({ dialog: null });
      if (dialog.scope === "inline") {
        cancelInline(dialog.app);
        return;
      }
      // A confirmation that arrives after the run has ended changes nothing.
      if (!isInstalling(get().wizard)) return;
      switch (dialog.scope) {
        case "wizard":
          cancelWizardRun();
          set((state) => (state.wizard ? { wizard: { ...state.wizard, cancelRequested: true } } : null));
          break;
        case "back-install":
          backFromInstall();
          break;
        case "back-home":
          cancelWizardRun();
          set({ phase: "home", wizard: null, selected: new Set<string>() });
          break;
      }
    },
    requestUninstall(appId) {
      set({ dialog: { type: "uninstall", apps: [appId] } });
    },
    requestUninstallMany(appIds) {
      if (appIds.length > 0) set({ dialog: { type: "uninstall", apps: [...appIds] } });
    },
    confirmUninstall() {
      const dialog = get().dialog;
      if (dialog?.type !== "uninstall" || dialog.apps.length === 0) return Promise.resolve();
      // An app already waiting or being worked on is never queued a second time.
      const apps = dialog.apps.filter((id) => !isInlineBusy(get().inline, id));
      if (apps.length === 0) {
        set({ dialog: null });
        return Promise.resolve();
      }
      set((state) => {
        const selected = new Set(state.selected);
        for (const id of apps) selected.delete(id);
        return { selected, dialog: null, actionError: null, logExport: null };
      });
      return runInline("uninstall", apps, "uninstall run failed:");
    },
    openApp(appId) {
      const path = get().catalog.find((app) => app.id === appId)?.installedPath;
      if (path) void routines.openPath(path);
    },
    openAllApps() {
      for (const app of get().catalog) if (app.installedPath) void routines.openPath(app.installedPath);
    },
    quit() {
      void routines.quitApp();
    },
    windowCloseRequested() {
      // The out-of-date notice is never replaced; with it showing there is nothing to keep going for.
      if (get().dialog?.type === "installer-retired") void routines.quitApp();
      else set({ dialog: { type: "close-while-running" } });
    },
    openInBrowser(appId) {
      const url = get().catalog.find((app) => app.id === appId)?.webUrl;
      if (url) void routines.openExternal(url);
    },
    checkForUpdates,
    closeDialog() {
      set({ dialog: null });
    },
    dismissActionError() {
      set({ actionError: null, logExport: null });
    },
    exportLogs() {
      if (get().logExport?.status === "running") return Promise.resolve();
      set({ logExport: { status: "running" } });
      return client.exportLogs().then(
        (result) => {
          if (result.path) {
            set({ logExport: { status: "done", path: result.path } });
            void routines.revealInFolder(result.path);
          } else {
            console.error("log export failed:", result.errorCode);
            set({ logExport: { status: "failed" } });
          }
        },
        (error: unknown) => {
          console.error("log export failed:", error);
          set({ logExport: { status: "failed" } });
        },
      );
    },
  };

  if (prefetch) {
    askHello().then(
      (hello) => set(helloToState(hello)),
      (error: unknown) => console.error("catalog prefetch failed:", error),
    );
  }

  return { ...store, actions: Object.freeze(actions) };
}
