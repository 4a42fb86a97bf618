// The installer's store: the state record, the run queue and every action.
// Actions are created once per store and read the state current when they run.

import type { EngineClient } from "../engine/client";
import type { DoneRecord, HelloRecord } from "../engine/protocol";
import type { HostRoutines } from "../engine/utilities";
import {
  appsAwaitingLatest,
  helloToState,
  mergeUpdateCheck,
  refreshFromHello,
  requiredBytesOf,
} from "./catalog";
import { applyInlineRecord, withInlineEntries, withoutInlineEntries } from "./inline";
import { synthesizedDone } from "./results";
import { createRunQueue } from "./run-queue";
import { initialState, type InstallerActions, type InstallerState } from "./state";
import { createStore, type Store } from "./store-core";
import {
  FRAMEWORK_APPS,
  applyWizardRecord,
  isInstalling,
  newWizard,
  stepAfter,
  stepBefore,
  wizardBeforeRun,
  wizardSteps,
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
  // Which kind of run the queue is executing; a wizard's cancel must not reach
  // an update or removal started on the home screen.
  let running: "wizard" | "inline" | null = null;
  let keptHello: Promise<HelloRecord> | null = null;

  function askHello(): Promise<HelloRecord> {
    const request = client.hello();
    keptHello = request;
    request.catch(() => {
      if (keptHello === request) keptHello = null;
    });
    return request;
  }

  function queueRun(kind: "wizard" | "inline", task: () => Promise<DoneRecord>): Promise<DoneRecord> {
    return runQueue.enqueue(async () => {
      running = kind;
      try {
        return await task();
      } finally {
        running = null;
      }
    });
  }

  /** Cancels the whole run in progress, unless that is a home-screen run. */
  function cancelWizardRun(): void {
    if (running !== "inline") client.cancel();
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
    const { wizard, catalog } = get();
    if (!wizard) return Promise.resolve();
    const byId = new Map(catalog.map((app) => [app.id, app]));
    const required = wizard.apps.reduce((sum, id) => sum + requiredBytesOf(byId.get(id)), 0);
    return client.diskFree(wizard.installDir).then((free) =>
      set((state) => {
        if (!state.wizard) return null;
        const { freeBytes: _old, ...rest } = state.wizard;
        const next = free === null ? rest : { ...rest, freeBytes: free };
        return { wizard: { ...next, insufficientSpace: free !== null && required > free } };
      }),
    );
  }

  function startWizardRun(): Promise<void> {
    const wizard = get().wizard;
    if (!wizard) return Promise.resolve();
    const runId = ++nextRunId;
    set({ wizard: { ...wizard, step: "installation", runId } });
    const request = { action: wizard.action, apps: wizard.apps, installDir: wizard.installDir };
    const ours = () => get().wizard?.runId === runId;
    return queueRun("wizard", () => {
      const current = get().wizard;
      // Abandoned while it waited: a run the user went back from never starts.
      if (!current || current.runId !== runId) return Promise.resolve(synthesizedDone(wizard));
      // Cancelled while it waited: nothing was installed, every app is cancelled.
      if (current.cancelRequested) return Promise.resolve(cancelledBeforeStart(runId));
      return client.run(request, (record) => set((state) => applyWizardRecord(state, runId, record)));
    }).then(
      (done) => {
        if (!ours()) return;
        set((state) => ({
          wizard: { ...state.wizard!, done, step: "finish" },
          ...(done.installerRetired ? { dialog: { type: "installer-retired", retired: done.installerRetired } } : {}),
        }));
      },
      (error: unknown) => {
        console.error("install run failed:", error);
        if (!ours()) return;
        set((state) => ({ wizard: { ...state.wizard!, done: synthesizedDone(state.wizard!), step: "finish" } }));
      },
    );
  }

  function cancelledBeforeStart(runId: number): DoneRecord {
    const wizard = get().wizard!;
    const results = wizard.apps.map((app) => ({
      v: 1 as const,
      type: "app-result" as const,
      app,
      status: "cancelled" as const,
      errorCode: null,
      installedPath: null,
    }));
    for (const result of results) set((state) => applyWizardRecord(state, runId, result));
    return { v: 1, type: "done", action: wizard.action, exitCode: 0, results };
  }

  function backFromInstall(): void {
    cancelWizardRun();
    set((state) => (state.wizard ? { wizard: wizardBeforeRun(state.wizard) } : null));
  }

  function backToHome(): void {
    set((state) => ({ phase: "home", selected: new Set(state.wizard?.apps ?? []) }));
  }

  function finishInline(apps: readonly string[], runId: number): Promise<void> {
    set((state) => ({ inline: withoutInlineEntries(state.inline, apps, runId), selected: new Set<string>() }));
    return refreshCatalog();
  }

  function runInline(
    kind: "update" | "uninstall",
    apps: readonly string[],
    failureLine: string,
  ): Promise<void> {
    const runId = ++nextRunId;
    set((state) => ({ inline: withInlineEntries(state.inline, apps, kind, runId) }));
    const onRecord = (record: Parameters<typeof applyInlineRecord>[2]) =>
      set((state) => applyInlineRecord(state, runId, record));
    return queueRun("inline", () =>
      kind === "update"
        ? client.run({ action: "update", apps: [...apps] }, onRecord)
        : client.uninstall(apps, onRecord),
    ).then(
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
        set((state) => ({ wizard: { ...state.wizard!, installDir: dir } }));
        return checkDisk();
      });
    },
    resetInstallDir() {
      if (!get().wizard) return Promise.resolve();
      set((state) => ({ wizard: { ...state.wizard!, installDir: state.defaultInstallDir } }));
      return checkDisk();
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
      switch (dialog.scope) {
        case "wizard":
          cancelWizardRun();
          set((state) => (state.wizard ? { wizard: { ...state.wizard, cancelRequested: true } } : null));
          break;
        case "inline":
          client.cancel(dialog.app);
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
      const apps = dialog.apps;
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
