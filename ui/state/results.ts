// What a wizard run's outcome means: success and failure, the record built
// when the engine breaks off, the finish title and summary line, reasons.

import type { AppResultRecord, DoneRecord, TerminalStatus } from "../engine/protocol";
import { isTerminalStatus, TERMINAL_STATUSES } from "../engine/protocol";
import type { WizardRecord } from "./state";

export const terminalStatuses: readonly TerminalStatus[] = TERMINAL_STATUSES;
export const successStatuses: readonly TerminalStatus[] = [
  "installed",
  "updated",
  "uninstalled",
  "already_absent",
  "skipped",
];

export function isSuccess(status: string): boolean {
  return (successStatuses as readonly string[]).includes(status);
}

/** The message keys this module looks up; the message catalogue's translate function fits. */
export type ResultTextKey = "wizard.finish.summaryCount" | "error.generic" | `status.${string}` | `error.${string}`;
export type ResultTranslate = (key: ResultTextKey, params?: Readonly<Record<string, string | number>>) => string;

/**
 * The final record of a run that failed or broke off: every app keeps the
 * outcome it reached; an app without one counts as failed because the engine
 * stopped.
 */
export function synthesizedDone(wizard: WizardRecord): DoneRecord {
  const results: AppResultRecord[] = wizard.apps.map((app) => {
    const status = wizard.progress[app]?.status;
    const finished = isTerminalStatus(status);
    return {
      v: 1,
      type: "app-result",
      app,
      status: finished ? status : "failed",
      errorCode: finished ? null : "ENGINE_EXITED",
      installedPath: null,
    };
  });
  return { v: 1, type: "done", action: wizard.action, exitCode: exitCodeOf(results), results };
}

/** The engine's rule for its exit code: 0 when every app succeeded, 2 when none did, 1 otherwise. */
export function exitCodeOf(results: readonly AppResultRecord[]): number {
  const failures = results.filter((r) => !isSuccess(r.status)).length;
  return failures === 0 ? 0 : failures === results.length ? 2 : 1;
}

/** The final record of a run that was cancelled before the engine started it. */
export function cancelledBeforeStart(action: string, apps: readonly string[]): DoneRecord {
  const results: AppResultRecord[] = apps.map((app) => ({
    v: 1,
    type: "app-result",
    app,
    status: "cancelled",
    errorCode: null,
    installedPath: null,
  }));
  return { v: 1, type: "done", action, exitCode: exitCodeOf(results), results };
}

export function wizardResults(wizard: WizardRecord): AppResultRecord[] {
  return wizard.done?.results ?? [];
}

export function wizardFailures(wizard: WizardRecord): AppResultRecord[] {
  return wizardResults(wizard).filter((r) => !isSuccess(r.status));
}

/** No failures and no cancel request: only then the success mark. */
export function isCleanOutcome(wizard: WizardRecord): boolean {
  return !wizard.cancelRequested && wizardFailures(wizard).length === 0;
}

export type FinishTitleKey = "wizard.finish.cancelled" | "wizard.finish.success" | "wizard.finish.partial";

export function finishTitleKey(wizard: WizardRecord): FinishTitleKey {
  if (wizard.cancelRequested) return "wizard.finish.cancelled";
  return wizardFailures(wizard).length === 0 ? "wizard.finish.success" : "wizard.finish.partial";
}

/** The summary line is shown only for an outcome that is not clean with more than one result. */
export function showsSummaryLine(wizard: WizardRecord): boolean {
  return !isCleanOutcome(wizard) && wizardResults(wizard).length > 1;
}

const ACTION_SUCCESS: Readonly<Record<string, TerminalStatus>> = {
  install: "installed",
  update: "updated",
  uninstall: "uninstalled",
};

/** For example "2 Installed • 1 Failed": the action's success count always, then failures and cancels. */
export function finishSummaryLine(
  results: readonly AppResultRecord[],
  action: string | undefined,
  t: ResultTranslate,
): string {
  const counts = new Map<string, number>();
  for (const r of results) counts.set(r.status, (counts.get(r.status) ?? 0) + 1);
  const success = (action !== undefined && ACTION_SUCCESS[action]) || "installed";
  const parts: string[] = [];
  for (const status of [success, "failed", "cancelled"]) {
    const count = counts.get(status) ?? 0;
    if (status === success || count > 0) {
      parts.push(t("wizard.finish.summaryCount", { count, label: t(`status.${status}`) }));
    }
  }
  return parts.join(" • ");
}

/** Why an app failed, or null: nothing for no code or "INSTALL_FAILED", generic for unknown codes. */
export function failureReasonText(errorCode: string | null | undefined, t: ResultTranslate): string | null {
  if (!errorCode || errorCode === "INSTALL_FAILED") return null;
  const key = `error.${errorCode}` as const;
  const text = t(key);
  return text === key ? t("error.generic") : text;
}

/** A reason line only for failures that are not cancels. */
export function resultReasonText(
  result: { status: string; errorCode?: string | null },
  t: ResultTranslate,
): string | null {
  if (isSuccess(result.status) || result.status === "cancelled") return null;
  return failureReasonText(result.errorCode, t);
}
