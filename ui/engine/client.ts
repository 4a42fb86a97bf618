// The page's one way to the installer engine. Each engine operation is one
// asynchronous call that resolves with its result and hands the engine's
// records to the caller as they arrive.

import type { KeloHostBridge } from "./bridge";
import type {
  DoneRecord,
  EngineRecord,
  ExportLogsResultRecord,
  HelloRecord,
  RunRequest,
  UpdateCheckResultRecord,
} from "./protocol";
import { readRecord } from "./records";

export type RecordCallback = (record: EngineRecord) => void;

export interface DiskSpace {
  freeBytes: number;
  writable: boolean;
}

export interface EngineClient {
  /** The last "hello" record of the operation. */
  hello(): Promise<HelloRecord>;
  /** An empty list checks every app. Each result is handed to `onResult` as it arrives. */
  checkUpdates(
    apps: readonly string[],
    onResult?: (record: UpdateCheckResultRecord) => void,
  ): Promise<UpdateCheckResultRecord>;
  run(request: RunRequest, onRecord: RecordCallback): Promise<DoneRecord>;
  uninstall(apps: readonly string[], onRecord: RecordCallback): Promise<DoneRecord>;
  /** Free bytes at the path and whether it can be written to, or null when not measured; never rejects. */
  diskFree(path: string): Promise<DiskSpace | null>;
  exportLogs(): Promise<ExportLogsResultRecord>;
  /** Fire and forget: a refusal (no run in progress) is of no interest. */
  respond(id: string, answer: string): void;
  /** Fire and forget; without an app the whole run is cancelled. */
  cancel(app?: string): void;
}

export const NO_DONE = "engine exited without a done event";
export const NO_HELLO = "engine did not emit hello";
export const NO_UPDATE_CHECK = "engine did not emit update-check-result";
export const NO_EXPORT = "engine did not emit export-logs-result";

/** The argument list of a run; "--install-dir" only with a non-empty directory. */
export function runArgs(request: RunRequest): string[] {
  const args = ["run", "--action", request.action, "--apps", request.apps.join(",")];
  if (request.installDir) args.push("--install-dir", request.installDir);
  return args;
}

export function checkUpdatesArgs(apps: readonly string[]): string[] {
  return apps.length > 0 ? ["check-updates", "--apps", apps.join(",")] : ["check-updates"];
}

/**
 * Runs one engine operation through `engine_run` and resolves with its first
 * "done" record. Later records still reach the callback but change nothing;
 * a host failure after "done" is ignored.
 */
export function runEngine(
  bridge: KeloHostBridge,
  args: readonly string[],
  onRecord: RecordCallback,
): Promise<DoneRecord> {
  return new Promise<DoneRecord>((resolve, reject) => {
    let done = false;
    const channel = new bridge.Channel((message) => {
      const record = readRecord(message);
      if (record === null) return;
      try {
        onRecord(record);
      } finally {
        if (record.type === "done" && !done) {
          done = true;
          resolve(record);
        }
      }
    });
    bridge.invoke("engine_run", { args: [...args], onEvent: channel }).then(
      () => {
        if (!done) reject(new Error(NO_DONE));
      },
      (error: unknown) => {
        // The host's failure text is the failure itself, not wrapped.
        if (!done) reject(error);
      },
    );
  });
}

/**
 * Runs an operation and keeps the last record of one type. Without one, it
 * fails with the engine's own reason from "done" when it gave one.
 */
async function lastOf<T extends EngineRecord["type"]>(
  bridge: KeloHostBridge,
  args: readonly string[],
  type: T,
  missing: string,
  onEach?: (record: Extract<EngineRecord, { type: T }>) => void,
): Promise<Extract<EngineRecord, { type: T }>> {
  let last: Extract<EngineRecord, { type: T }> | undefined;
  const done = await runEngine(bridge, args, (record) => {
    if (record.type !== type) return;
    last = record as Extract<EngineRecord, { type: T }>;
    onEach?.(last);
  });
  if (last === undefined) throw new Error(done.error ?? missing);
  return last;
}

export class HostEngineClient implements EngineClient {
  constructor(private readonly bridge: KeloHostBridge) {}

  hello(): Promise<HelloRecord> {
    return lastOf(this.bridge, ["hello"], "hello", NO_HELLO);
  }

  checkUpdates(
    apps: readonly string[],
    onResult?: (record: UpdateCheckResultRecord) => void,
  ): Promise<UpdateCheckResultRecord> {
    return lastOf(this.bridge, checkUpdatesArgs(apps), "update-check-result", NO_UPDATE_CHECK, onResult);
  }

  run(request: RunRequest, onRecord: RecordCallback): Promise<DoneRecord> {
    return runEngine(this.bridge, runArgs(request), onRecord);
  }

  uninstall(apps: readonly string[], onRecord: RecordCallback): Promise<DoneRecord> {
    return this.run({ action: "uninstall", apps: [...apps] }, onRecord);
  }

  async diskFree(path: string): Promise<DiskSpace | null> {
    try {
      const { freeBytes, writable } = await lastOf(this.bridge, ["disk-free", "--path", path], "disk-free-result", "");
      return { freeBytes, writable };
    } catch {
      return null;
    }
  }

  exportLogs(): Promise<ExportLogsResultRecord> {
    return lastOf(this.bridge, ["export-logs"], "export-logs-result", NO_EXPORT);
  }

  respond(id: string, answer: string): void {
    this.bridge.invoke("engine_respond", { id, answer }).catch(() => undefined);
  }

  cancel(app?: string): void {
    this.bridge.invoke("engine_cancel", { app: app ?? null }).catch(() => undefined);
  }
}
