// The store's runs on the home screen's cards: updates and removals, queued
// with the wizard's, and cancels of one app.

import type { DoneRecord, EngineRecord } from "../engine/protocol";
import {
  appsLeftInRun,
  applyInlineRecord,
  brokenOffResult,
  isInlineBusy,
  withInlineEntries,
  withoutInlineEntries,
} from "./inline";
import { cancelledBeforeStart } from "./results";
import { runRecordFilter } from "./run-records";
import type { SliceContext } from "./slice";
import type { InstallerActions, InstallerState } from "./state";

export interface InlineNeeds {
  refreshCatalog(changed?: readonly string[]): Promise<void>;
  refusedOffline(): boolean;
  freshLogExport(): Pick<InstallerState, "logExport">;
}

export function createInlineSlice(
  { get, set, client, runs, now }: SliceContext,
  { refreshCatalog, refusedOffline, freshLogExport }: InlineNeeds,
) {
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

  const actions: Pick<InstallerActions, "updateApps" | "requestCancelInline" | "confirmUninstall"> = {
    updateApps(appIds) {
      if (appIds.length === 0 || refusedOffline()) return Promise.resolve();
      return runInline("update", appIds, "update run failed:");
    },
    requestCancelInline(appId) {
      set({ dialog: { type: "cancel-confirm", scope: "inline", app: appId } });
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
  };

  return { cancelInline, actions };
}
