// Updates and removals that run on the home screen's app cards.

import {
  isTerminalStatus,
  type ActiveRun,
  type ActiveRunApp,
  type AppResultRecord,
  type CatalogApp,
  type DoneRecord,
  type EngineRecord,
} from "../engine/protocol";
import { applyInstalledVersion, applyUninstalled } from "./catalog";
import { isSuccess } from "./results";
import type { ActionError, InlineEntry, InstallerState } from "./state";
import { trackedTransfer } from "./transfer";

export function newInlineEntry(kind: InlineEntry["kind"], runId: number): InlineEntry {
  return kind === "update"
    ? { kind, percent: 0, indeterminate: false, runId }
    : { kind, percent: 100, indeterminate: true, runId };
}

export function withInlineEntries(
  inline: InstallerState["inline"],
  apps: readonly string[],
  kind: InlineEntry["kind"],
  runId: number,
): InstallerState["inline"] {
  const next = { ...inline };
  for (const id of apps) next[id] = newInlineEntry(kind, runId);
  return next;
}

/**
 * Removes the entries that still belong to the run once it has ended; a later
 * run's entries stay, and so does a failed update, whose card offers to update
 * again until the user acts on the app.
 */
export function withoutInlineEntries(
  inline: InstallerState["inline"],
  apps: readonly string[],
  runId: number,
): InstallerState["inline"] {
  const next = { ...inline };
  for (const id of apps) {
    const entry = next[id];
    if (entry?.runId === runId && !(entry.kind === "update" && entry.status === "failed")) delete next[id];
  }
  return next;
}

/**
 * The result of an app whose run ended without one on the way: the one in the
 * run's final record, else a failure because the engine stopped (for a
 * removal, the removal's own failure, whose text names the apps).
 */
export function brokenOffResult(kind: InlineEntry["kind"], app: string, done?: DoneRecord): AppResultRecord {
  const reported = done?.results.find((result) => result.app === app);
  if (reported) return reported;
  const errorCode = kind === "uninstall" ? "UNINSTALL_FAILED" : "ENGINE_EXITED";
  return { v: 1, type: "app-result", app, status: "failed", errorCode, installedPath: null };
}

/** Whether the app can be selected: not being updated or removed here, nor worked on by another engine. */
export function isSelectable(state: Pick<InstallerState, "inline" | "activeRun">, app: CatalogApp): boolean {
  return !app.busy && !isInlineBusy(state.inline, app.id) && !backgroundWork(state.activeRun, app.id);
}

/** The app's part of a run another engine is still doing, while it has no result yet. */
export function backgroundWork(activeRun: ActiveRun | null, appId: string): ActiveRunApp | undefined {
  const work = activeRun?.apps.find((app) => app.id === appId);
  return work && !isTerminalStatus(work.status) ? work : undefined;
}

/** Whether the app waits in a queued update or removal, or is in the one running, without its result yet. */
export function isInlineBusy(inline: InstallerState["inline"], appId: string): boolean {
  const entry = inline[appId];
  return entry !== undefined && entry.status === undefined;
}

/** The apps of the run `runId` that it still has to work on: owned by it and without a result. */
export function appsLeftInRun(
  inline: InstallerState["inline"],
  apps: readonly string[],
  runId: number,
): string[] {
  return apps.filter((id) => inline[id]?.runId === runId && inline[id]?.status === undefined);
}

/** The removal alert gathers apps under one code, each named once; another code starts it afresh. */
export function addActionError(previous: ActionError | null, code: string, app: string): ActionError {
  const apps = previous?.code === code ? previous.apps : [];
  return apps.includes(app) ? previous! : { code, apps: [...apps, app] };
}

/**
 * Applies one record of the inline run `runId` to the entry of its app. Apps
 * without an entry of this run are left alone.
 */
export function applyInlineRecord(
  state: InstallerState,
  runId: number,
  record: EngineRecord,
  at = Date.now(),
): Partial<InstallerState> | null {
  if (record.type !== "stage" && record.type !== "progress" && record.type !== "app-result") return null;
  const entry = state.inline[record.app];
  if (!entry || entry.runId !== runId) return null;
  let next: InlineEntry;
  const partial: Partial<InstallerState> = {};
  switch (record.type) {
    case "stage":
      next = { ...entry, stage: record.stage };
      break;
    case "progress": {
      next = {
        ...entry,
        percent: record.percent,
        indeterminate: record.indeterminate,
        detailCode: record.detailCode ?? entry.detailCode,
        detailArgs: record.detailArgs ?? entry.detailArgs,
      };
      const transfer = trackedTransfer(entry.transfer, record, at);
      if (transfer) next.transfer = transfer;
      break;
    }
    case "app-result": {
      // A bar that stopped short stays where it stopped: only a success fills it.
      const percent = isSuccess(record.status) ? 100 : entry.indeterminate ? 0 : entry.percent;
      next = { kind: entry.kind, percent, indeterminate: false, status: record.status, runId };
      if (record.errorCode) next.errorCode = record.errorCode;
      partial.catalog =
        entry.kind === "update"
          ? applyInstalledVersion(state.catalog, record.app, record.status, record.installedVersion)
          : applyUninstalled(state.catalog, record.app, record.status);
      if (entry.kind === "uninstall" && record.status === "failed") {
        partial.actionError = addActionError(state.actionError, record.errorCode ?? "UNINSTALL_FAILED", record.app);
      }
      break;
    }
  }
  partial.inline = { ...state.inline, [record.app]: next };
  return partial;
}

