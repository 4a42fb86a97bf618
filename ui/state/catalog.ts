// How engine records change the catalogue and the facts around it. Pure
// functions of the state: each returns the partial record to merge, building
// new catalogue entries instead of changing them.

import { BUILT_IN_FEEDBACK_URL, BUILT_IN_HELP_URL } from "../engine/addresses";
import type { CatalogApp, HelloRecord, UpdateCheckResultRecord } from "../engine/protocol";
import { DEFAULT_INSTALL_DIR, type InstallerState } from "./state";

export function helloToState(hello: HelloRecord): Partial<InstallerState> {
  const partial: Partial<InstallerState> = {
    catalog: hello.apps,
    platform: hello.platform,
    ...sourceFacts(hello),
    capabilities: hello.capabilities,
    defaultInstallDir: hello.defaultInstallDir ?? DEFAULT_INSTALL_DIR,
    installScope: hello.installScope ?? null,
    helpUrl: hello.helpUrl ?? BUILT_IN_HELP_URL,
    feedbackUrl: hello.feedbackUrl ?? BUILT_IN_FEEDBACK_URL,
  };
  if (hello.installerRetired) partial.dialog = { type: "installer-retired", retired: hello.installerRetired };
  return partial;
}

/** Online or not, since when, why, and any run another engine is still doing. */
export function sourceFacts(
  hello: HelloRecord,
): Pick<InstallerState, "mode" | "checkedAt" | "sourceError" | "activeRun"> {
  return {
    mode: hello.mode,
    checkedAt: hello.checkedAt ?? null,
    sourceError: hello.mode === "offline" ? (hello.sourceError ?? "NETWORK_UNAVAILABLE") : null,
    activeRun: hello.activeRun ?? null,
  };
}

export function mergeUpdateCheck(state: InstallerState, record: UpdateCheckResultRecord): Partial<InstallerState> {
  const updates = new Map(record.apps.map((entry) => [entry.id, entry]));
  const partial: Partial<InstallerState> = {
    catalog: state.catalog.map((app) => {
      const entry = updates.get(app.id);
      if (!entry) return app;
      const next: CatalogApp = { ...app };
      if (entry.latestVersion != null) next.latestVersion = entry.latestVersion;
      if (entry.updateAvailable !== undefined) next.updateAvailable = entry.updateAvailable;
      if (entry.installedVersion !== undefined) next.installedVersion = entry.installedVersion;
      if (entry.source !== undefined) next.source = entry.source;
      if (entry.installedPath !== undefined) next.installedPath = entry.installedPath;
      if (entry.sizeBytes != null) {
        next.sizeBytes = entry.sizeBytes;
        next.sizeProbed = true;
      }
      if (entry.requiredBytes != null) next.requiredBytes = entry.requiredBytes;
      if (entry.releaseNotes !== undefined) next.releaseNotes = entry.releaseNotes;
      return next;
    }),
  };
  if (record.missingFrameworks) partial.missingFrameworks = record.missingFrameworks;
  if (record.installerRetired) partial.dialog = { type: "installer-retired", retired: record.installerRetired };
  return partial;
}

/**
 * A later "hello" after a run: its apps win, but facts the page already
 * learned that this record lacks are kept (an installed version reported
 * by a run, a latest version or a size from an update check). For the apps in
 * `changed` (those a run worked on) the engine's word on what is installed
 * stands as it is: a removal that a later engine completed reads as removed.
 */
export function refreshFromHello(
  state: InstallerState,
  hello: HelloRecord,
  changed: readonly string[] = [],
): Partial<InstallerState> {
  const before = new Map(state.catalog.map((app) => [app.id, app]));
  const catalog = hello.apps.map((app) => {
    const old = before.get(app.id);
    if (!old) return app;
    const next: CatalogApp = { ...app };
    if (app.installedVersion === null && old.installedVersion !== null && !changed.includes(app.id)) {
      next.installedVersion = old.installedVersion;
      next.source = old.source;
      next.installedPath = old.installedPath;
      next.updateAvailable = old.updateAvailable;
    }
    if (app.latestVersion === null && old.latestVersion !== null) next.latestVersion = old.latestVersion;
    if (old.sizeProbed) {
      next.sizeBytes = old.sizeBytes;
      next.requiredBytes = old.requiredBytes;
      next.sizeProbed = true;
    }
    return next;
  });
  return { catalog, ...sourceFacts(hello), installScope: hello.installScope ?? state.installScope };
}

/** Apps whose latest version is still unknown. */
export function appsAwaitingLatest(catalog: readonly CatalogApp[]): string[] {
  return catalog.filter((app) => app.latestVersion === null).map((app) => app.id);
}

function replaceApp(
  catalog: CatalogApp[],
  appId: string,
  change: Partial<CatalogApp>,
): CatalogApp[] {
  const index = catalog.findIndex((app) => app.id === appId);
  if (index < 0) return catalog;
  const next = catalog.slice();
  next[index] = { ...catalog[index]!, ...change };
  return next;
}

/** An install or update result brings the new version at once; paths come with the next refresh. */
export function applyInstalledVersion(
  catalog: CatalogApp[],
  appId: string,
  status: string,
  installedVersion: string | undefined,
): CatalogApp[] {
  if (!installedVersion || (status !== "installed" && status !== "updated")) return catalog;
  return replaceApp(catalog, appId, { installedVersion, updateAvailable: false });
}

/** A removal (or one that found nothing to remove) shows the app as not installed at once. */
export function applyUninstalled(catalog: CatalogApp[], appId: string, status: string): CatalogApp[] {
  if (status !== "uninstalled" && status !== "already_absent") return catalog;
  return replaceApp(catalog, appId, {
    installedVersion: null,
    updateAvailable: false,
    source: null,
    installedPath: null,
  });
}

/** Disk space one app needs: its own figure, else 3.5 times its download, else nothing. */
export function requiredBytesOf(app: CatalogApp | undefined): number {
  if (!app) return 0;
  if (app.requiredBytes != null) return app.requiredBytes;
  if (app.sizeBytes != null) return Math.round(app.sizeBytes * 3.5);
  return 0;
}
