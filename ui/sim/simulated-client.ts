// The engine client used in a plain browser: it plays back plausible engine
// records with fixed delays, honours cancellation and never fails unless the
// page address asks it to.

import type { DiskSpace, EngineClient, RecordCallback } from "../engine/client";
import type {
  ActiveRun,
  AppResultRecord,
  DoneRecord,
  ExportLogsResultRecord,
  HelloRecord,
  RunRequest,
  UpdateCheckResultRecord,
} from "../engine/protocol";
import type { CatalogApp } from "../engine/protocol";
import { PROGRESS_MILESTONES } from "../engine/protocol";
import { defaultInstallDir, GIB, installSource, launchPath, MIB, scenarioCatalog, simulatedHello } from "./catalog";
import { readParams, type SimParams } from "./params";

export const TIMINGS = {
  hello: 900,
  checkUpdates: 1200,
  diskFree: 120,
  exportLogs: 600,
  downloadStep: 220,
  install: 400,
  uninstall: 900,
  /** With `stall`: each step of a slow download, the stop without bytes, the retry's pause. */
  slowStep: 400,
  stall: 7000,
  retry: 1000,
  /** With `background`: how long the other engine works on each app. */
  backgroundApp: 2500,
} as const;

/** Steps of a slow download, in percent of the bar, up to where downloading ends. */
const SLOW_STEPS = Array.from({ length: PROGRESS_MILESTONES.downloaded / 5 + 1 }, (_, i) => i * 5);
const STALL_AT = 40;
/** When the kept copy of the catalogue was last verified, in the offline scenarios. */
export const OFFLINE_CHECKED_AT = "2027-01-03T16:45:00Z";
/** What a transport says when the server cannot be reached, as the engine passes it on. */
export const UNREACHABLE = "Couldn't connect to server (http://127.0.0.1:18799/roots/2.json)";

const DOWNLOAD_STEPS = [0, 0.25, 0.5, 0.75, 1].map((part) => part * PROGRESS_MILESTONES.downloaded);

const DOWNLOAD_TOTAL = 512 * MIB;
/** The reason a damaged state file gives, as the engine words it. */
export const DAMAGED_STATE =
  "state file ~/.local/share/kelo-office-installer/state.json is not valid JSON; it is kept as it is: repair or remove it to go on";
export const LOG_BUNDLE_PATH = "/Users/you/Desktop/KeloOfficeInstaller-logs-20260820-133004.zip";

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function appResult(app: string, status: AppResultRecord["status"], errorCode: string | null): AppResultRecord {
  return { v: 1, type: "app-result", app, status, errorCode, installedPath: null };
}

export class SimulatedEngineClient implements EngineClient {
  private cancelled = new Set<string>();
  private cancelAll = false;
  /** What its runs installed (the version) or removed (null), as an engine's state file keeps it. */
  private changes = new Map<string, string | null>();
  private hellos = 0;
  /** When the other engine's run began, in the background scenario: at the first "hello". */
  private backgroundSince: number | null = null;

  /** `search` gives the page address's query part; read at every operation. */
  constructor(private readonly search: () => string = () => window.location.search) {}

  private params(): SimParams {
    return readParams(this.search());
  }

  /** The scenario's catalogue as this engine's runs have changed it. */
  private catalog(params: SimParams): CatalogApp[] {
    return scenarioCatalog(params).map((app) => {
      if (!this.changes.has(app.id)) return app;
      const version = this.changes.get(app.id) ?? null;
      return {
        ...app,
        installedVersion: version,
        updateAvailable: version !== null && version !== app.latestVersion,
        source: version === null ? null : installSource(params.platform, app.id),
        installedPath: version === null ? null : launchPath(params.platform, app.id),
      };
    });
  }

  async hello(): Promise<HelloRecord> {
    const params = this.params();
    await wait(TIMINGS.hello);
    if (params.helloFails) throw new Error(DAMAGED_STATE);
    // As the host's client fails: with the plain text of the failure.
    if (params.noCatalogue) return Promise.reject(UNREACHABLE);
    this.hellos++;
    const activeRun = this.backgroundRun(params);
    const hello: HelloRecord = { ...simulatedHello(params), apps: this.catalog(params) };
    if (params.offline === "always" || (params.offline === "recover" && this.hellos <= 2)) {
      Object.assign(hello, { mode: "offline", checkedAt: OFFLINE_CHECKED_AT, sourceError: "NETWORK_UNAVAILABLE" });
    } else {
      hello.checkedAt = new Date().toISOString().replace(/\.\d+Z$/, "Z");
    }
    if (activeRun) hello.activeRun = activeRun;
    return hello;
  }

  /**
   * The background scenario's run as its engine would report it: the apps not
   * installed at the start, one after another; once it has ended they are
   * installed and there is no run.
   */
  private backgroundRun(params: SimParams): ActiveRun | null {
    if (!params.background) return null;
    const now = Date.now();
    this.backgroundSince ??= now;
    const apps = scenarioCatalog(params).filter((app) => app.installedVersion === null);
    const elapsed = now - this.backgroundSince;
    if (elapsed >= apps.length * TIMINGS.backgroundApp) {
      for (const app of apps) if (!this.changes.has(app.id)) this.changes.set(app.id, app.latestVersion);
      return null;
    }
    return {
      action: "install",
      apps: apps.map((app, index) => {
        const into = elapsed - index * TIMINGS.backgroundApp;
        if (into < 0) return { id: app.id, status: "pending" };
        if (into >= TIMINGS.backgroundApp) return { id: app.id, status: "installed", percent: 100 };
        const percent = Math.round((into / TIMINGS.backgroundApp) * 100);
        const total = app.sizeBytes ?? 0;
        return {
          id: app.id,
          status: "working",
          percent,
          detailCode: "DOWNLOADING",
          downloadedBytes: Math.round((total * percent) / 100),
          totalBytes: total,
        };
      }),
    };
  }

  /** Resolves with one record and never calls `_onResult`, as the real engine may. */
  async checkUpdates(
    apps: readonly string[],
    _onResult?: (record: UpdateCheckResultRecord) => void,
  ): Promise<UpdateCheckResultRecord> {
    const params = this.params();
    await wait(TIMINGS.checkUpdates);
    const wanted = new Set(apps);
    return {
      v: 1,
      type: "update-check-result",
      apps: this.catalog(params)
        .filter((app) => wanted.size === 0 || wanted.has(app.id))
        .map((app) => ({
          id: app.id,
          latestVersion: app.latestVersion,
          updateAvailable: app.updateAvailable,
          installedVersion: app.installedVersion,
          source: app.source,
          installedPath: app.installedVersion !== null ? launchPath(params.platform, app.id) : null,
        })),
    };
  }

  private isCancelled(app: string): boolean {
    return this.cancelAll || this.cancelled.has(app);
  }

  async run(request: RunRequest, onRecord: RecordCallback): Promise<DoneRecord> {
    if (request.action === "uninstall") return this.uninstall(request.apps, onRecord);
    this.cancelled = new Set();
    this.cancelAll = false;
    const params = this.params();
    const latest = new Map(scenarioCatalog(params).map((app) => [app.id, app.latestVersion]));
    const total = request.apps.length;
    const results: AppResultRecord[] = [];
    const finish = (result: AppResultRecord) => {
      results.push(result);
      onRecord(result);
    };
    for (const [position, app] of request.apps.entries()) {
      const index = position + 1;
      if (this.isCancelled(app)) {
        finish(appResult(app, "cancelled", null));
        continue;
      }
      onRecord({ v: 1, type: "stage", app, stage: "download", index, total });
      await this.download(app, params, onRecord);
      if (this.isCancelled(app)) {
        finish(appResult(app, "cancelled", null));
        continue;
      }
      onRecord({ v: 1, type: "stage", app, stage: "install", index, total });
      onRecord({ v: 1, type: "progress", app, percent: PROGRESS_MILESTONES.finished, indeterminate: false, detailCode: "INSTALLING", detailArgs: {} });
      await wait(TIMINGS.install);
      const code = params.failCode;
      if (code !== null) {
        finish(appResult(app, "failed", code));
        continue;
      }
      const installed: AppResultRecord = {
        ...appResult(app, request.action === "update" ? "updated" : "installed", null),
        installedPath: launchPath(params.platform, app),
      };
      const version = latest.get(app);
      if (version) installed.installedVersion = version;
      this.changes.set(app, version ?? null);
      finish(installed);
    }
    return this.done(request.action, results, onRecord);
  }

  /** One app's download; with `stall` a slow one that stops without bytes partway, then retries. */
  private async download(app: string, params: SimParams, onRecord: RecordCallback): Promise<void> {
    const bytesAt = (percent: number) => Math.round((DOWNLOAD_TOTAL * percent) / PROGRESS_MILESTONES.downloaded);
    const progress = (percent: number, detailCode = "DOWNLOADING") =>
      onRecord({
        v: 1,
        type: "progress",
        app,
        percent,
        indeterminate: false,
        detailCode,
        detailArgs: { downloadedBytes: bytesAt(percent), totalBytes: DOWNLOAD_TOTAL },
      });
    if (!params.stall) {
      for (const percent of DOWNLOAD_STEPS) {
        if (this.isCancelled(app)) return;
        progress(percent);
        await wait(TIMINGS.downloadStep);
      }
      return;
    }
    let stalled = false;
    for (let step = 0; step < SLOW_STEPS.length; step++) {
      if (this.isCancelled(app)) return;
      const percent = SLOW_STEPS[step]!;
      progress(percent);
      if (percent === STALL_AT && !stalled) {
        stalled = true;
        await wait(TIMINGS.stall);
        if (this.isCancelled(app)) return;
        // The retry says what it kept: all of it, or nothing when the server ignores the range.
        const kept = params.stall === "restart" ? 0 : percent;
        progress(kept, "RETRYING_DOWNLOAD");
        await wait(TIMINGS.retry);
        if (params.stall === "restart") step = 0;
        continue;
      }
      await wait(TIMINGS.slowStep);
    }
  }

  async uninstall(apps: readonly string[], onRecord: RecordCallback): Promise<DoneRecord> {
    const code = this.params().failCode;
    const total = apps.length;
    const results: AppResultRecord[] = [];
    for (const [position, app] of apps.entries()) {
      onRecord({ v: 1, type: "stage", app, stage: "uninstall", index: position + 1, total });
      onRecord({ v: 1, type: "progress", app, percent: 100, indeterminate: true, detailCode: "UNINSTALLING", detailArgs: {} });
      await wait(TIMINGS.uninstall);
      const result =
        code === null
          ? appResult(app, "uninstalled", null)
          : appResult(app, "failed", code === "INSTALL_FAILED" ? "UNINSTALL_FAILED" : code);
      if (result.status === "uninstalled") this.changes.set(app, null);
      results.push(result);
      onRecord(result);
    }
    return this.done("uninstall", results, onRecord);
  }

  private done(action: string, results: AppResultRecord[], onRecord: RecordCallback): DoneRecord {
    const exitCode = results.some((r) => r.status === "failed") ? 1 : 0;
    const done: DoneRecord = { v: 1, type: "done", action, exitCode, results };
    onRecord(done);
    return done;
  }

  async diskFree(path: string): Promise<DiskSpace | null> {
    const params = this.params();
    await wait(TIMINGS.diskFree);
    const underDefault = path.startsWith(defaultInstallDir(params.platform));
    const freeBytes = Math.round((underDefault ? params.diskGiB : Math.min(params.diskGiB, 2)) * GIB);
    return { freeBytes, writable: !params.readOnly };
  }

  async exportLogs(): Promise<ExportLogsResultRecord> {
    const params = this.params();
    await wait(TIMINGS.exportLogs);
    return params.exportFails
      ? { v: 1, type: "export-logs-result", path: null, errorCode: "FILESYSTEM_ERROR" }
      : { v: 1, type: "export-logs-result", path: LOG_BUNDLE_PATH, errorCode: null };
  }

  respond(): void {}

  cancel(app?: string): void {
    if (app === undefined) this.cancelAll = true;
    else this.cancelled.add(app);
  }
}
