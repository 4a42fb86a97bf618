// The install wizard's record and the pure rules that move it.

import type { DiskSpace } from "../engine/client";
import type { CatalogApp, EngineRecord } from "../engine/protocol";
import { isTerminalStatus } from "../engine/protocol";
import { applyInstalledVersion, requiredBytesOf } from "./catalog";
import { isSuccess } from "./results";
import { trackTransfer, trackedTransfer } from "./transfer";
import type {
  DialogRecord,
  InstallerState,
  ProgressEntry,
  WizardAction,
  WizardRecord,
  WizardStep,
} from "./state";

const ALL_STEPS: readonly WizardStep[] = ["terms", "destination", "installation", "finish"];

/** Apps that need the runtime frameworks an update check may report missing. */
export const FRAMEWORK_APPS: readonly string[] = ["tabulo", "vistro"];

export function wizardSteps(capabilities: readonly string[]): WizardStep[] {
  return capabilities.includes("skip-terms") ? ALL_STEPS.filter((s) => s !== "terms") : [...ALL_STEPS];
}

const PENDING: ProgressEntry = Object.freeze({ percent: 0, indeterminate: false, status: "pending" });

function pendingProgress(apps: readonly string[]): Record<string, ProgressEntry> {
  return Object.fromEntries(apps.map((id) => [id, PENDING]));
}

export function newWizard(state: InstallerState, apps: readonly string[], action: WizardAction): WizardRecord {
  const step = wizardSteps(state.capabilities)[0]!;
  return {
    action,
    apps: [...apps],
    step,
    agreed: step !== "terms",
    installDir: state.defaultInstallDir,
    insufficientSpace: false,
    progress: pendingProgress(apps),
  };
}

/**
 * A wizard that runs `apps` of a finished one again: the same action and
 * location, straight to the installation (the terms were agreed to already).
 */
export function retryWizard(wizard: WizardRecord, apps: readonly string[]): WizardRecord {
  return {
    action: wizard.action,
    apps: [...apps],
    step: "destination",
    agreed: true,
    installDir: wizard.installDir,
    insufficientSpace: false,
    progress: pendingProgress(apps),
  };
}

/** The next step; a step not in the list counts as standing before the first. */
export function stepAfter(steps: readonly WizardStep[], step: WizardStep): WizardStep {
  return steps[Math.min(steps.indexOf(step) + 1, steps.length - 1)]!;
}

export function stepBefore(steps: readonly WizardStep[], step: WizardStep): WizardStep {
  return steps[Math.max(steps.indexOf(step) - 1, 0)]!;
}

/** The wizard's run is going and no cancel has been asked for. */
export function isInstalling(wizard: WizardRecord | null): boolean {
  return wizard !== null && wizard.step === "installation" && !wizard.done && !wizard.cancelRequested;
}

/** The wizard as it stood before its run: on the destination step, every app waiting. */
export function wizardBeforeRun(wizard: WizardRecord): WizardRecord {
  const { done: _done, cancelRequested: _cancel, runId: _run, ...rest } = wizard;
  return { ...rest, step: "destination", progress: pendingProgress(wizard.apps) };
}

export function allAppsFinished(wizard: WizardRecord): boolean {
  return wizard.apps.every((id) => isTerminalStatus(wizard.progress[id]?.status));
}

/**
 * The dialog once the wizard's run has ended: a confirmation to cancel or
 * leave that run has nothing left to cancel, so it closes; any other stays.
 */
export function dialogAfterRun(dialog: DialogRecord | null): DialogRecord | null {
  return dialog?.type === "cancel-confirm" && dialog.scope !== "inline" ? null : dialog;
}

/** A newly chosen location: the free space measured for the old one no longer applies. */
export function withInstallDir(wizard: WizardRecord, installDir: string): WizardRecord {
  if (installDir === wizard.installDir) return wizard;
  const { freeBytes: _old, unwritable: _unwritable, ...rest } = wizard;
  return { ...rest, installDir, insufficientSpace: false };
}

/**
 * Applies a free-space answer for the folder `dir`. An answer for any other
 * folder than the wizard's current one is stale and changes nothing.
 */
export function applyDiskFree(
  state: InstallerState,
  dir: string,
  space: DiskSpace | null,
): Partial<InstallerState> | null {
  const wizard = state.wizard;
  if (!wizard || wizard.installDir !== dir) return null;
  const byId = new Map(state.catalog.map((app) => [app.id, app]));
  const required = wizard.apps.reduce((sum, id) => sum + requiredBytesOf(byId.get(id)), 0);
  const { freeBytes: _old, unwritable: _unwritable, ...rest } = wizard;
  if (space === null) return { wizard: { ...rest, insufficientSpace: false } };
  const next: WizardRecord = { ...rest, freeBytes: space.freeBytes, insufficientSpace: required > space.freeBytes };
  if (!space.writable) next.unwritable = true;
  return { wizard: next };
}

/**
 * Applies one record of the wizard run `runId`. A run that is no longer the
 * wizard's (abandoned with "Go back" or "Back to Home") leaves the wizard
 * alone, but what it installed still reaches the catalogue. Cost: one copy of
 * the progress map, so proportional to the apps of the run.
 */
export function applyWizardRecord(
  state: InstallerState,
  runId: number,
  record: EngineRecord,
  at = Date.now(),
): Partial<InstallerState> | null {
  if (record.type !== "stage" && record.type !== "progress" && record.type !== "app-result") return null;
  const catalog =
    record.type === "app-result"
      ? applyInstalledVersion(state.catalog, record.app, record.status, record.installedVersion)
      : state.catalog;
  const wizard = state.wizard;
  if (!wizard || wizard.runId !== runId) return catalog === state.catalog ? null : { catalog };
  const previous = wizard.progress[record.app] ?? PENDING;
  let entry: ProgressEntry;
  switch (record.type) {
    case "stage":
      entry = { ...previous, stage: record.stage };
      break;
    case "progress": {
      entry = { percent: record.percent, indeterminate: record.indeterminate, status: previous.status };
      if (previous.stage !== undefined) entry.stage = previous.stage;
      if (previous.errorCode !== undefined) entry.errorCode = previous.errorCode;
      if (record.detailCode !== undefined) entry.detailCode = record.detailCode;
      if (record.detailArgs !== undefined) entry.detailArgs = record.detailArgs;
      const transfer = trackedTransfer(previous.transfer, record, at);
      if (transfer) entry.transfer = transfer;
      break;
    }
    case "app-result":
      entry = { percent: 100, indeterminate: false, status: record.status };
      if (record.errorCode !== null) entry.errorCode = record.errorCode;
      // What it downloaded still counts in the run's total.
      if (previous.transfer) entry.transfer = previous.transfer;
      break;
  }
  const next: WizardRecord = { ...wizard, progress: { ...wizard.progress, [record.app]: entry } };
  if (record.type === "progress" && entry.transfer) {
    const bytes = runBytes(next, catalog);
    if (bytes) next.transfer = trackTransfer(wizard.transfer, at, bytes.downloaded, bytes.total);
  }
  const partial: Partial<InstallerState> = { wizard: next };
  if (catalog !== state.catalog) partial.catalog = catalog;
  if (next.step !== "finish" && allAppsFinished(next)) {
    // Every app has its outcome: the run can no longer be cancelled.
    next.step = "finish";
    const dialog = dialogAfterRun(state.dialog);
    if (dialog !== state.dialog) partial.dialog = dialog;
  }
  return partial;
}

/**
 * The whole run's bytes: each app's download as far as it has come (all of it
 * once it is installing or has succeeded; an app that failed or was cancelled
 * counts what it received). Null until every app's size is known, from its
 * download or the catalogue, so the total never grows under the user's eyes.
 */
export function runBytes(
  wizard: Pick<WizardRecord, "apps" | "progress">,
  catalog: readonly CatalogApp[],
): { downloaded: number; total: number } | null {
  let downloaded = 0;
  let total = 0;
  for (const id of wizard.apps) {
    const entry = wizard.progress[id];
    const size = entry?.transfer?.total ?? catalog.find((app) => app.id === id)?.sizeBytes;
    if (!size) return null;
    const got = entry?.transfer?.downloaded ?? 0;
    if (entry && entry.status !== "pending" && !isSuccess(entry.status)) {
      downloaded += got;
      total += got;
    } else if (entry && (isSuccess(entry.status) || entry.stage === "install")) {
      downloaded += size;
      total += size;
    } else {
      downloaded += got;
      total += size;
    }
  }
  return total > 0 ? { downloaded, total } : null;
}
