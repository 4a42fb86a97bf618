// Guards that read engine records. The engine's output is outside input: a
// record of an unknown type, or one without the field it is about, reads as
// null and is passed over; a mistyped optional field reads as its default.
// Nothing here throws, whatever the value.

import {
  isTerminalStatus,
  UNKNOWN_STATUS,
  type AppResultRecord,
  type AppUpdate,
  type CatalogApp,
  type DetailArgs,
  type DoneRecord,
  type EngineRecord,
  type ActiveRun,
  type ActiveRunApp,
  type HelloRecord,
  type ProgressRecord,
  type ReleaseNotes,
  type StageRecord,
  type UpdateCheckResultRecord,
  type RetirementNotice,
} from "./protocol";

type Obj = Record<string, unknown>;

const isObj = (value: unknown): value is Obj =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const str = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);
const num = (value: unknown): number | undefined =>
  typeof value === "number" && Number.isFinite(value) ? value : undefined;
const has = (o: Obj, key: string): boolean => Object.prototype.hasOwnProperty.call(o, key);

function strings(value: unknown): string[] | undefined {
  return Array.isArray(value) ? value.filter((x): x is string => typeof x === "string") : undefined;
}

/** A version: a non-empty text, or null for "none". */
function version(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

function bytes(value: unknown): number | null {
  const n = num(value);
  return n === undefined || n < 0 ? null : n;
}

export function readRetirement(value: unknown): RetirementNotice | undefined {
  if (!isObj(value)) return undefined;
  const notice: RetirementNotice = { reason: str(value.reason) ?? "", downloadUrl: str(value.downloadUrl) ?? "" };
  const expiresOn = str(value.expiresOn);
  if (expiresOn !== undefined) notice.expiresOn = expiresOn;
  return notice;
}

function readReleaseNotes(value: unknown): ReleaseNotes | undefined {
  if (!isObj(value)) return undefined;
  const releases = Array.isArray(value.releases) ? value.releases.filter(isObj) : [];
  return {
    product: str(value.product) ?? "",
    version: str(value.version) ?? "",
    releases: releases.map((r) => ({
      version: str(r.version) ?? "",
      date: str(r.date) ?? "",
      notes: strings(r.notes) ?? [],
    })),
  };
}

export function readCatalogApp(value: unknown): CatalogApp | null {
  if (!isObj(value)) return null;
  const id = str(value.id);
  if (!id) return null;
  const app: CatalogApp = {
    id,
    displayName: str(value.displayName) ?? id,
    iconName: str(value.iconName) ?? id,
    installedVersion: version(value.installedVersion),
    latestVersion: version(value.latestVersion),
    updateAvailable: value.updateAvailable === true,
    sizeBytes: bytes(value.sizeBytes),
    source: str(value.source) ?? null,
    installedPath: str(value.installedPath) ?? null,
  };
  const descriptionCode = str(value.descriptionCode);
  if (descriptionCode !== undefined) app.descriptionCode = descriptionCode;
  if (has(value, "requiredBytes")) app.requiredBytes = bytes(value.requiredBytes);
  const webUrl = str(value.webUrl);
  if (webUrl !== undefined) app.webUrl = webUrl;
  const notes = readReleaseNotes(value.releaseNotes);
  if (notes) app.releaseNotes = notes;
  if (value.busy === true) app.busy = true;
  return app;
}

/** Only the fields that are present and well-typed; the merge leaves the rest alone. */
function readAppUpdate(value: unknown): AppUpdate | null {
  if (!isObj(value)) return null;
  const id = str(value.id);
  if (!id) return null;
  const update: AppUpdate = { id };
  const nullableText = (key: "source" | "installedPath"): void => {
    const v = value[key];
    if (v === null || typeof v === "string") update[key] = v;
  };
  if (value.latestVersion === null || typeof value.latestVersion === "string") {
    update.latestVersion = version(value.latestVersion);
  }
  if (typeof value.updateAvailable === "boolean") update.updateAvailable = value.updateAvailable;
  if (value.installedVersion === null || typeof value.installedVersion === "string") {
    update.installedVersion = version(value.installedVersion);
  }
  nullableText("source");
  nullableText("installedPath");
  if (value.sizeBytes === null || num(value.sizeBytes) !== undefined) update.sizeBytes = bytes(value.sizeBytes);
  if (value.requiredBytes === null || num(value.requiredBytes) !== undefined) {
    update.requiredBytes = bytes(value.requiredBytes);
  }
  const notes = readReleaseNotes(value.releaseNotes);
  if (notes) update.releaseNotes = notes;
  return update;
}

function readDetailArgs(value: unknown): DetailArgs | undefined {
  if (!isObj(value)) return undefined;
  const args: DetailArgs = {};
  const downloaded = num(value.downloadedBytes);
  const total = num(value.totalBytes);
  if (downloaded !== undefined) args.downloadedBytes = downloaded;
  if (total !== undefined) args.totalBytes = total;
  return args;
}

function readAppResult(o: Obj): AppResultRecord | null {
  const app = str(o.app);
  if (!app) return null;
  // An outcome the page does not know is no success: the app counts as failed,
  // so it neither drops out of the results nor turns a run into a success.
  const status = isTerminalStatus(o.status) ? o.status : null;
  const result: AppResultRecord = {
    v: 1,
    type: "app-result",
    app,
    status: status ?? "failed",
    errorCode: status ? str(o.errorCode) || null : UNKNOWN_STATUS,
    installedPath: str(o.installedPath) ?? null,
  };
  const installed = str(o.installedVersion);
  if (installed) result.installedVersion = installed;
  return result;
}

function readDone(o: Obj): DoneRecord {
  const results = Array.isArray(o.results) ? o.results : [];
  const done: DoneRecord = {
    v: 1,
    type: "done",
    exitCode: num(o.exitCode) ?? 0,
    results: results.flatMap((r) => {
      const result = isObj(r) ? readAppResult(r) : null;
      return result ? [result] : [];
    }),
  };
  const action = str(o.action);
  if (action !== undefined) done.action = action;
  const retired = readRetirement(o.installerRetired);
  if (retired) done.installerRetired = retired;
  const error = str(o.error);
  if (error) done.error = error;
  return done;
}

function readHello(o: Obj): HelloRecord {
  const apps = Array.isArray(o.apps) ? o.apps : [];
  const hello: HelloRecord = {
    v: 1,
    type: "hello",
    platform: str(o.platform) ?? "macos",
    mode: str(o.mode) ?? "online",
    capabilities: strings(o.capabilities) ?? [],
    apps: apps.flatMap((a) => {
      const app = readCatalogApp(a);
      return app ? [app] : [];
    }),
  };
  const engineVersion = str(o.engineVersion);
  if (engineVersion !== undefined) hello.engineVersion = engineVersion;
  const protocolVersion = num(o.protocolVersion);
  if (protocolVersion !== undefined) hello.protocolVersion = protocolVersion;
  for (const key of ["defaultInstallDir", "installScope", "helpUrl", "feedbackUrl"] as const) {
    const text = str(o[key]);
    if (text !== undefined) hello[key] = text;
  }
  const retired = readRetirement(o.installerRetired);
  if (retired) hello.installerRetired = retired;
  const checkedAt = str(o.checkedAt);
  if (checkedAt) hello.checkedAt = checkedAt;
  const sourceError = str(o.sourceError);
  if (sourceError && hello.mode === "offline") hello.sourceError = sourceError;
  const activeRun = readActiveRun(o.activeRun);
  if (activeRun) hello.activeRun = activeRun;
  return hello;
}

const RUN_ACTIONS: readonly string[] = ["install", "update", "uninstall"];

/** Another engine's run: apps without an id are passed over, a run without a known action or apps is none. */
function readActiveRun(value: unknown): ActiveRun | undefined {
  if (!isObj(value) || !RUN_ACTIONS.includes(str(value.action) ?? "")) return undefined;
  const apps = (Array.isArray(value.apps) ? value.apps : []).flatMap((a): ActiveRunApp[] => {
    if (!isObj(a)) return [];
    const id = str(a.id);
    if (!id) return [];
    const app: ActiveRunApp = { id, status: str(a.status) ?? "pending" };
    const percent = num(a.percent);
    if (percent !== undefined) app.percent = Math.min(100, Math.max(0, percent));
    const detailCode = str(a.detailCode);
    if (detailCode) app.detailCode = detailCode;
    for (const key of ["downloadedBytes", "totalBytes"] as const) {
      const n = bytes(a[key]);
      if (n !== null) app[key] = n;
    }
    return [app];
  });
  if (apps.length === 0) return undefined;
  return { action: value.action as ActiveRun["action"], apps };
}

/** Reads one record from the engine, or null when it is to be passed over. */
export function readRecord(value: unknown): EngineRecord | null {
  if (!isObj(value)) return null;
  switch (value.type) {
    case "hello":
      return readHello(value);
    case "update-check-result": {
      const apps = Array.isArray(value.apps) ? value.apps : [];
      const record: UpdateCheckResultRecord = {
        v: 1,
        type: "update-check-result",
        apps: apps.flatMap((a) => {
          const update = readAppUpdate(a);
          return update ? [update] : [];
        }),
      };
      const frameworks = strings(value.missingFrameworks);
      if (frameworks) record.missingFrameworks = frameworks;
      const retired = readRetirement(value.installerRetired);
      if (retired) record.installerRetired = retired;
      return record;
    }
    case "stage": {
      const app = str(value.app);
      const stage = str(value.stage);
      if (!app || stage === undefined) return null;
      const record: StageRecord = { v: 1, type: "stage", app, stage };
      const index = num(value.index);
      const total = num(value.total);
      if (index !== undefined) record.index = index;
      if (total !== undefined) record.total = total;
      return record;
    }
    case "progress": {
      const app = str(value.app);
      if (!app) return null;
      const record: ProgressRecord = {
        v: 1,
        type: "progress",
        app,
        percent: Math.min(100, Math.max(0, num(value.percent) ?? 0)),
        indeterminate: value.indeterminate === true,
      };
      const detailCode = str(value.detailCode);
      const detailArgs = readDetailArgs(value.detailArgs);
      if (detailCode !== undefined) record.detailCode = detailCode;
      if (detailArgs !== undefined) record.detailArgs = detailArgs;
      return record;
    }
    case "app-result":
      return readAppResult(value);
    case "done":
      return readDone(value);
    case "disk-free-result": {
      const freeBytes = num(value.freeBytes);
      if (freeBytes === undefined) return null;
      return { v: 1, type: "disk-free-result", freeBytes, writable: value.writable !== false };
    }
    case "export-logs-result":
      return {
        v: 1,
        type: "export-logs-result",
        path: str(value.path) || null,
        errorCode: str(value.errorCode) || null,
      };
    default:
      // "log" records from the host, and any type this page does not know.
      return null;
  }
}
