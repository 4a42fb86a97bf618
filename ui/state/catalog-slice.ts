// The store's catalogue: "hello" and its refreshes, the release source offline
// and back, update checks, the home screen's selection and opening apps.

import type { HelloRecord } from "../engine/protocol";
import { appsAwaitingLatest, helloToState, mergeUpdateCheck, refreshFromHello } from "./catalog";
import { isSelectable } from "./inline";
import { failureText, type SliceContext } from "./slice";
import type { InstallerActions, Notice } from "./state";

enum Said {
  Quietly,
  Outcome,
}

export interface CatalogOptions {
  /** Ask for the catalogue at once, as the page does on opening (default true). */
  prefetch?: boolean;
  /** How long to wait before asking again while another engine works on an app or runs (default 2 s). */
  busyPollMs?: number;
  /**
   * The pauses before asking again whether the release source answers while
   * the catalogue is the kept offline copy, one per attempt; the last repeats.
   */
  offlineRetryMs?: readonly number[];
}

export const OFFLINE_RETRY_MS: readonly number[] = [5_000, 10_000, 20_000, 40_000, 60_000];

export function createCatalogSlice(
  { get, set, client, routines }: SliceContext,
  { prefetch = true, busyPollMs = 2000, offlineRetryMs = OFFLINE_RETRY_MS }: CatalogOptions,
) {
  let keptHello: Promise<HelloRecord> | null = null;
  // The catalogue refresh in flight: Open waits for it when the app's path is not known yet.
  let refreshing: Promise<void> | null = null;
  let busyPoll: ReturnType<typeof setTimeout> | null = null;
  // Asking again by itself while offline, with a longer pause after each answer that is still offline.
  let sourceRetry: ReturnType<typeof setTimeout> | null = null;
  let offlineAttempts = 0;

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

  const actions: Pick<
    InstallerActions,
    | "start"
    | "toggleSelect"
    | "toggleSelectAll"
    | "openApp"
    | "openAllApps"
    | "openInBrowser"
    | "checkForUpdates"
    | "reconnect"
    | "dismissNotice"
  > = {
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
    dismissNotice() {
      set({ notice: null });
    },
  };

  // The page asks for the catalogue as soon as its store exists.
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

  return { refreshCatalog, refusedOffline, actions };
}
