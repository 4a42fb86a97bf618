// The install wizard's record and the pure rules that move it.

import type { EngineRecord } from "../engine/protocol";
import { isTerminalStatus } from "../engine/protocol";
import { applyInstalledVersion } from "./catalog";
import type {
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
 * Applies one record of the wizard's run `runId`. Records of a run that is no
 * longer the wizard's change nothing. Cost: one copy of the progress map, so
 * proportional to the apps of the run.
 */
export function applyWizardRecord(
  state: InstallerState,
  runId: number,
  record: EngineRecord,
): Partial<InstallerState> | null {
  const wizard = state.wizard;
  if (!wizard || wizard.runId !== runId) return null;
  if (record.type !== "stage" && record.type !== "progress" && record.type !== "app-result") return null;
  const previous = wizard.progress[record.app] ?? PENDING;
  let entry: ProgressEntry;
  let catalog = state.catalog;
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
      break;
    }
    case "app-result":
      entry = { percent: 100, indeterminate: false, status: record.status };
      if (record.errorCode !== null) entry.errorCode = record.errorCode;
      catalog = applyInstalledVersion(catalog, record.app, record.status, record.installedVersion);
      break;
  }
  const next: WizardRecord = { ...wizard, progress: { ...wizard.progress, [record.app]: entry } };
  if (next.step !== "finish" && allAppsFinished(next)) next.step = "finish";
  return catalog === state.catalog ? { wizard: next } : { wizard: next, catalog };
}
