// Updates and removals that run on the home screen's app cards.

import type { EngineRecord } from "../engine/protocol";
import { applyInstalledVersion, applyUninstalled } from "./catalog";
import type { ActionError, InlineEntry, InstallerState } from "./state";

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

/** Removes the entries that still belong to the run; a later run's entries stay. */
export function withoutInlineEntries(
  inline: InstallerState["inline"],
  apps: readonly string[],
  runId: number,
): InstallerState["inline"] {
  const next = { ...inline };
  for (const id of apps) if (next[id]?.runId === runId) delete next[id];
  return next;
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
    case "progress":
      next = {
        ...entry,
        percent: record.percent,
        indeterminate: record.indeterminate,
        detailCode: record.detailCode ?? entry.detailCode,
        detailArgs: record.detailArgs ?? entry.detailArgs,
      };
      break;
    case "app-result": {
      next = { kind: entry.kind, percent: 100, indeterminate: false, status: record.status, runId };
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
