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

function resultOf(app: string, status: TerminalStatus, errorCode: string | null): AppResultRecord {
  return { v: 1, type: "app-result", app, status, errorCode, installedPath: null };
}

/**
 * The final record of a wizard run as the page shows it: one result for each
 * app of the run, in its order. A result an app got while the run went is
 * final (a later or different one in "done" does not replace it); results for
 * apps outside the run are dropped; an app without any result counts as
 * failed because the engine stopped, whether the run broke off or "done"
 * simply left it out.
 */
export function settledDone(wizard: WizardRecord, done?: DoneRecord): DoneRecord {
  const reported = new Map<string, AppResultRecord>();
  for (const result of done?.results ?? []) if (!reported.has(result.app)) reported.set(result.app, result);
  const results = wizard.apps.map((app) => {
    const entry = wizard.progress[app];
    const fromEngine = reported.get(app);
    if (entry && isTerminalStatus(entry.status)) {
      return fromEngine?.status === entry.status ? fromEngine : resultOf(app, entry.status, entry.errorCode ?? null);
    }
    return fromEngine ?? resultOf(app, "failed", "ENGINE_EXITED");
  });
  return { ...done, v: 1, type: "done", action: done?.action ?? wizard.action, exitCode: exitCodeOf(results), results };
}

/** The final record of a run that failed or broke off: each app keeps the outcome it reached. */
export function synthesizedDone(wizard: WizardRecord): DoneRecord {
  return settledDone(wizard);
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

/** How a wizard run ended, as its finish step tells it. */
export type RunOutcome = "success" | "partial" | "failed" | "cancelled";

/**
 * Success only when every app succeeded; a cancel (the user's, or apps the
 * engine cancelled with nothing failing) reads as cancelled, not as a
 * failure; "failed" when no app succeeded, "partial" when some did.
 */
export function runOutcome(wizard: WizardRecord): RunOutcome {
  const results = wizardResults(wizard);
  const failed = results.filter((r) => r.status === "failed").length;
  const unsuccessful = results.filter((r) => !isSuccess(r.status)).length;
  if (unsuccessful === 0) return "success";
  if (wizard.cancelRequested || failed === 0) return "cancelled";
  return unsuccessful === results.length ? "failed" : "partial";
}

/** Every app succeeded: only then the success mark. */
export function isCleanOutcome(wizard: WizardRecord): boolean {
  return runOutcome(wizard) === "success";
}

/** Apps whose result is a failure (not a cancel): only these make the log bundle worth offering. */
export function wizardFailedApps(wizard: WizardRecord): string[] {
  return wizardResults(wizard)
    .filter((r) => r.status === "failed")
    .map((r) => r.app);
}

/** Apps that can be tried again: those that failed or were cancelled. */
export function retryableApps(wizard: WizardRecord): string[] {
  return wizardFailures(wizard).map((r) => r.app);
}

export type FinishTitleKey =
  | "wizard.finish.cancelled"
  | "wizard.finish.success"
  | "wizard.finish.partial"
  | "wizard.finish.failed";

const TITLES: Readonly<Record<RunOutcome, FinishTitleKey>> = {
  success: "wizard.finish.success",
  partial: "wizard.finish.partial",
  failed: "wizard.finish.failed",
  cancelled: "wizard.finish.cancelled",
};

export function finishTitleKey(wizard: WizardRecord): FinishTitleKey {
  return TITLES[runOutcome(wizard)];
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
