// The store's install wizard: its steps, the location and its free space, and
// the wizard's run from the queue to the finish step.

import type { EngineRecord } from "../engine/protocol";
import { cancelledBeforeStart, retryableApps, settledDone, synthesizedDone } from "./results";
import { runRecordFilter } from "./run-records";
import type { SliceContext } from "./slice";
import type { InstallerActions, InstallerState } from "./state";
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

export interface WizardNeeds {
  refreshCatalog(changed?: readonly string[]): Promise<void>;
  refusedOffline(): boolean;
  freshLogExport(): Pick<InstallerState, "logExport">;
}

export function createWizardSlice(
  { get, set, client, routines, runs, now }: SliceContext,
  { refreshCatalog, refusedOffline, freshLogExport }: WizardNeeds,
) {
  /** Cancels the whole run in progress, unless that is a home-screen run. */
  function cancelWizardRun(): void {
    if (runs.inProgress()?.kind !== "inline") client.cancel();
  }

  /** Leaving a wizard whose run has ended: the catalogue learns the paths of what it installed. */
  function leaveWizard(): Promise<void> {
    const wizard = get().wizard;
    return wizard?.done ? refreshCatalog(wizard.apps) : Promise.resolve();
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

  const actions: Pick<
    InstallerActions,
    | "beginInstall"
    | "setAgreed"
    | "wizardNext"
    | "wizardBack"
    | "wizardInstall"
    | "confirmDependencyInstall"
    | "changeInstallDir"
    | "resetInstallDir"
    | "checkDisk"
    | "backFromInstall"
    | "backToHome"
    | "requestBackFromInstall"
    | "requestBackToHome"
    | "continueWizard"
    | "customise"
    | "finishWizard"
    | "retryFailed"
    | "requestCancelWizard"
  > = {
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
    requestCancelWizard() {
      set({ dialog: { type: "cancel-confirm", scope: "wizard" } });
    },
  };

  return { cancelWizardRun, backFromInstall, actions };
}
