// The installer's store: the state record, the run queue and every action.
// Actions are created once per store and read the state current when they run.

import type { EngineClient } from "../engine/client";
import type { DoneRecord, EngineRecord, HelloRecord } from "../engine/protocol";
import type { HostRoutines } from "../engine/utilities";
import { appsAwaitingLatest, helloToState, mergeUpdateCheck, refreshFromHello } from "./catalog";
import {
  appsLeftInRun,
  applyInlineRecord,
  brokenOffResult,
  isInlineBusy,
  isSelectable,
  withInlineEntries,
  withoutInlineEntries,
} from "./inline";
import { cancelledBeforeStart, retryableApps, settledDone, synthesizedDone } from "./results";
import { runRecordFilter } from "./run-records";
import { createRunBook } from "./runs";
import { initialState, type InstallerActions, type InstallerState, type Notice } from "./state";
import { createStore, type Store } from "./store-core";
import {
  FRAMEWORK_APPS,
  applyDiskFree,
  applyWizardRecord,
  dialogAfterRun,
  isInstalling,
  newWizard,
  retryWizard,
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
  /** How long to wait before asking again while another engine works on an app or runs (default 2 s). */
  busyPollMs?: number;
  /**
   * The pauses before asking again whether the release source answers while
   * the catalogue is the kept offline copy, one per attempt; the last repeats.
   */
  offlineRetryMs?: readonly number[];
  /** The clock that times download readings (tests give their own). */
  now?: () => number;
}

export const OFFLINE_RETRY_MS: readonly number[] = [5_000, 10_000, 20_000, 40_000, 60_000];

/** The text of a failure: an error object's message, a host failure as itself. */
enum Said {
  Quietly,
  Outcome,
}

export function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function createInstallerStore({
  client,
  routines,
  prefetch = true,
  busyPollMs = 2000,
  offlineRetryMs = OFFLINE_RETRY_MS,
  now = Date.now,
}: InstallerStoreOptions): InstallerStore {
  const store = createStore<InstallerState>(initialState);
  const { getState: get, setState: set } = store;
  const runs = createRunBook();
  let keptHello: Promise<HelloRecord> | null = null;
  // The catalogue refresh in flight: Open waits for it when the app's path is not known yet.
  let refreshing: Promise<void> | null = null;
  let busyPoll: ReturnType<typeof setTimeout> | null = null;
  // Asking again by itself while offline, with a longer pause after each answer that is still offline.
  let sourceRetry: ReturnType<typeof setTimeout> | null = null;
  let offlineAttempts = 0;
  // A saved-path box belongs to the run it was made for: an export that
  // answers after its run was left behind is dropped.
  let exportFor = 0;

  /** Forgets the log bundle shown so far; an export still running for it is dropped when it answers. */
  function freshLogExport(): Pick<InstallerState, "logExport"> {
    exportFor++;
    return { logExport: null };
  }

  /**
   * While another engine works on an app or runs, the catalogue is asked again
   * now and then until it is done; the apps it worked on then read as the
   * engine says.
   */
  function watchBusyApps(): void {
    const { catalog, activeRun } = get();
    const busy = new Set(catalog.filter((app) => app.busy).map((app) => app.id));
    for (const app of activeRun?.apps ?? []) busy.add(app.id);
    if (busy.size === 0 || busyPoll !== null) return;
    busyPoll = setTimeout(() => {
      busyPoll = null;
      void refreshCatalog([...busy]);
    }, busyPollMs);
  }

  /** Offline: asks again later, each time after a longer pause; online: forgets the attempts. */
  function watchSource(): void {
    if (get().mode !== "offline") {
      offlineAttempts = 0;
      return;
    }
    if (sourceRetry !== null) return;
    const pause = offlineRetryMs[Math.min(offlineAttempts, offlineRetryMs.length - 1)] ?? 60_000;
    offlineAttempts++;
    sourceRetry = setTimeout(() => {
      sourceRetry = null;
      void refreshCatalog();
    }, pause);
  }

  /** What follows every answer to "hello" that was applied. */
  function afterHello(): void {
    watchBusyApps();
    watchSource();
  }

  function askHello(): Promise<HelloRecord> {
    const request = client.hello();
    keptHello = request;
    request.catch(() => {
      if (keptHello === request) keptHello = null;
    });
    return request;
  }

  /** Cancels the whole run in progress, unless that is a home-screen run. */
  function cancelWizardRun(): void {
    if (runs.inProgress()?.kind !== "inline") client.cancel();
  }

  /** Asks for the catalogue again; for the apps in `changed` (a run worked on them) the engine's word stands. */
  function refreshCatalog(changed: readonly string[] = []): Promise<void> {
    const request = client.hello().then(
      (hello) => {
        const wasOffline = get().mode === "offline";
        set((state) => refreshFromHello(state, hello, changed));
        afterHello();
        if (hello.mode === "offline") return;
        // Back online: the update check that the offline catalogue could not make.
        const awaiting = wasOffline ? [] : appsAwaitingLatest(get().catalog);
        if (wasOffline || awaiting.length > 0) void runCheck(awaiting);
      },
      (error: unknown) => {
        console.error("catalog refresh failed:", error);
        // An app another engine works on, or a source that did not answer, is still to be watched.
        afterHello();
      },
    );
    refreshing = request;
    void request.then(() => {
      if (refreshing === request) refreshing = null;
    });
    return request;
  }

  /** Leaving a wizard whose run has ended: the catalogue learns the paths of what it installed. */
  function leaveWizard(): Promise<void> {
    const wizard = get().wizard;
    return wizard?.done ? refreshCatalog(wizard.apps) : Promise.resolve();
  }

  function notify(notice: Notice): void {
    set({ notice });
  }

  function applySelection(selected: ReadonlySet<string>): void {
    const wizard = get().wizard;
    const differs =
      wizard !== null && (selected.size !== wizard.apps.length || wizard.apps.some((id) => !selected.has(id)));
    set(differs ? { selected, wizard: null } : { selected });
  }

  /**
   * An update check. One the user asked for (`Said.Outcome`) says when it
   * found nothing or failed; the ones the page makes by itself stay quiet.
   */
  function runCheck(apps: readonly string[], said = Said.Quietly): Promise<void> {
    set(said === Said.Outcome ? { checkingUpdates: true, notice: null } : { checkingUpdates: true });
    return client.checkUpdates(apps, (record) => set((state) => mergeUpdateCheck(state, record))).then(
      (record) => {
        set((state) => ({ ...mergeUpdateCheck(state, record), checkingUpdates: false }));
        if (said !== Said.Outcome) return;
        // Only installed apps can be up to date; a check of an app not installed just learns its version.
        const checked = get().catalog.filter((app) => app.installedVersion && (apps.length === 0 || apps.includes(app.id)));
        if (checked.length > 0 && !checked.some((app) => app.updateAvailable)) set({ notice: { type: "up-to-date" } });
      },
      (error: unknown) => {
        console.error("check-updates failed:", error);
        set(said === Said.Outcome ? { checkingUpdates: false, notice: { type: "check-failed", apps: [...apps] } } : { checkingUpdates: false });
      },
    );
  }

  function checkForUpdates(appIds?: readonly string[]): Promise<void> {
    // Views may pass an event object when wired straight to a click.
    return runCheck(Array.isArray(appIds) ? appIds : [], Said.Outcome);
  }

  /** Install and update need the download server: while it cannot be reached, the user hears so at once. */
  function refusedOffline(): boolean {
    if (get().mode !== "offline") return false;
    notify({ type: "offline-blocked" });
    return true;
  }

  function checkDisk(): Promise<void> {
    const wizard = get().wizard;
    if (!wizard) return Promise.resolve();
    const dir = wizard.installDir;
    return client.diskFree(dir).then((space) => set((state) => applyDiskFree(state, dir, space)));
  }

  function setInstallDir(dir: string): Promise<void> {
    set((state) => (state.wizard ? { wizard: withInstallDir(state.wizard, dir) } : null));
    return checkDisk();
  }

  function startWizardRun(): Promise<void> {
    const wizard = get().wizard;
    if (!wizard) return Promise.resolve();
    const runId = runs.newRunId();
    set({ wizard: { ...wizard, step: "installation", runId }, ...freshLogExport() });
    const request = { action: wizard.action, apps: wizard.apps, installDir: wizard.installDir };
    const ours = () => get().wizard?.runId === runId;
    let started = false;
    // An abandoned run that reached the engine may have installed apps: the
    // catalogue is asked again for their paths once it has ended.
    const ended = () => {
      if (!ours() && started) void refreshCatalog(request.apps);
    };
    const keep = runRecordFilter(request.apps);
    const onRecord = (record: EngineRecord) => {
      if (keep(record)) set((state) => applyWizardRecord(state, runId, record, now()));
    };
    return runs.queue("wizard", runId, () => {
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
      return client.run(request, onRecord);
    }).then(
      (done) => {
        ended();
        if (!ours()) return;
        set((state) => ({
          wizard: { ...state.wizard!, done: settledDone(state.wizard!, done), step: "finish" },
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
    void leaveWizard();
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
    return refreshCatalog(apps);
  }

  /** Apps of the run that ended without a result take the one in "done", else count as failed. */
  function settleInline(kind: "update" | "uninstall", apps: readonly string[], runId: number, done?: DoneRecord): void {
    for (const app of appsLeftInRun(get().inline, apps, runId)) {
      set((state) => applyInlineRecord(state, runId, brokenOffResult(kind, app, done)));
    }
  }

  /** Cancels one app of an update or removal: in the engine when its run is going, else in the queue. */
  function cancelInline(appId: string): void {
    const entry = get().inline[appId];
    // Its run has ended, or the app already has its result: nothing to cancel.
    if (!entry || entry.status !== undefined) return;
    if (runs.inProgress()?.runId === entry.runId) {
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
    const runId = runs.newRunId();
    set((state) => ({ inline: withInlineEntries(state.inline, apps, kind, runId) }));
    const keep = runRecordFilter(apps);
    const onRecord = (record: EngineRecord) => {
      if (keep(record)) set((state) => applyInlineRecord(state, runId, record, now()));
    };
    return runs.queue("inline", runId, () => {
      // Apps cancelled while the run waited are left out; with none left the engine is not started.
      const left = appsLeftInRun(get().inline, apps, runId);
      if (left.length === 0) return Promise.resolve(cancelledBeforeStart(kind, apps));
      return kind === "update" ? client.run({ action: "update", apps: left }, onRecord) : client.uninstall(left, onRecord);
    }).then(
      (done) => {
        settleInline(kind, apps, runId, done);
        const finished = finishInline(apps, runId);
        if (kind === "update" && done.installerRetired) {
          set({ dialog: { type: "installer-retired", retired: done.installerRetired } });
        }
        return finished;
      },
      (error: unknown) => {
        console.error(failureLine, error);
        settleInline(kind, apps, runId);
        return finishInline(apps, runId);
      },
    );
  }

  const actions: InstallerActions = {
    start() {
      set((state) => (state.catalog.length === 0 ? { phase: "loading", loadingError: null } : { loadingError: null }));
      // "Try again" on the loading screen and Start alike: a failed answer is never reused.
      const request = keptHello ?? askHello();
      return request.then(
        (hello) => {
          set({ ...helloToState(hello), phase: "home" });
          afterHello();
          void runCheck([]);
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
      const state = get();
      // Apps being updated, removed or worked on elsewhere are not taken in.
      const selectable = state.catalog.filter((app) => isSelectable(state, app));
      const all = selectable.length > 0 && selectable.every((app) => state.selected.has(app.id));
      applySelection(new Set(all ? [] : selectable.map((app) => app.id)));
    },
    beginInstall(appIds, action = "install") {
      if (appIds.length === 0 || refusedOffline()) return;
      void leaveWizard();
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
      const left = leaveWizard();
      set({ phase: "home", wizard: null, selected: new Set<string>() });
      return left;
    },
    retryFailed() {
      const wizard = get().wizard;
      if (!wizard?.done) return Promise.resolve();
      const apps = retryableApps(wizard);
      if (apps.length === 0) return Promise.resolve();
      set({ wizard: retryWizard(wizard, apps) });
      return actions.wizardInstall();
    },
    updateApps(appIds) {
      if (appIds.length === 0 || refusedOffline()) return Promise.resolve();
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
        return { selected, dialog: null, actionError: null, ...freshLogExport() };
      });
      return runInline("uninstall", apps, "uninstall run failed:");
    },
    async openApp(appId) {
      const pathOf = () => get().catalog.find((app) => app.id === appId)?.installedPath;
      // Right after a run the path comes with the refresh on its way.
      if (!pathOf() && refreshing) await refreshing;
      const path = pathOf();
      if (!path || !(await routines.openPath(path))) notify({ type: "open-failed", apps: [appId] });
    },
    async openAllApps() {
      if (refreshing && get().catalog.some((app) => app.installedVersion && !app.installedPath)) await refreshing;
      const installed = get().catalog.filter((app) => app.installedVersion);
      const opened = await Promise.all(installed.map((app) => (app.installedPath ? routines.openPath(app.installedPath) : false)));
      const failed = installed.filter((_, index) => !opened[index]).map((app) => app.id);
      if (failed.length > 0) notify({ type: "open-failed", apps: failed });
    },
    quit() {
      void routines.quitApp();
    },
    windowCloseRequested() {
      // The out-of-date notice is never replaced; with it showing there is nothing to keep going for.
      if (get().dialog?.type === "installer-retired") void routines.quitApp();
      else set({ dialog: { type: "close-while-running" } });
    },
    async openInBrowser(appId) {
      const url = get().catalog.find((app) => app.id === appId)?.webUrl;
      if (!url || !(await routines.openExternal(url))) notify({ type: "browser-failed", apps: [appId] });
    },
    checkForUpdates,
    reconnect() {
      if (get().reconnecting) return Promise.resolve();
      if (sourceRetry !== null) clearTimeout(sourceRetry);
      sourceRetry = null;
      set({ reconnecting: true });
      return refreshCatalog().then(() => set({ reconnecting: false }));
    },
    closeDialog() {
      set({ dialog: null });
    },
    dismissActionError() {
      set({ actionError: null, ...freshLogExport() });
    },
    dismissNotice() {
      set({ notice: null });
    },
    exportLogs() {
      if (get().logExport?.status === "running") return Promise.resolve();
      set({ logExport: { status: "running" } });
      const made = exportFor;
      return client.exportLogs().then(
        (result) => {
          if (made !== exportFor) return;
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
          if (made === exportFor) set({ logExport: { status: "failed" } });
        },
      );
    },
  };

  if (prefetch) {
    askHello().then(
      (hello) => {
        set(helloToState(hello));
        afterHello();
      },
      (error: unknown) => {
        // The welcome screen stops waiting for the list; Start asks again.
        console.error("catalog prefetch failed:", error);
        set({ loadingError: failureText(error) });
      },
    );
  }

  return { ...store, actions: Object.freeze(actions) };
}
