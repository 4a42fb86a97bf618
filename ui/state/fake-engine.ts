// A scripted engine client for tests: every operation waits until the test
// answers it, and the test feeds its records one by one.

import { vi } from "vitest";
import type { DiskSpace, EngineClient, RecordCallback } from "../engine/client";
import type {
  CatalogApp,
  DoneRecord,
  EngineRecord,
  HelloRecord,
  UpdateCheckResultRecord,
} from "../engine/protocol";
import type { HostRoutines } from "../engine/utilities";
import { createInstallerStore } from "./store";

export type Operation = "hello" | "checkUpdates" | "run" | "uninstall" | "diskFree" | "exportLogs";

export interface PendingCall {
  op: Operation;
  args: unknown[];
  emit(record: EngineRecord): void;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export class FakeEngine implements EngineClient {
  readonly calls: PendingCall[] = [];
  readonly cancels: (string | undefined)[] = [];

  private call<T>(op: Operation, args: unknown[], onRecord?: (record: never) => void): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      this.calls.push({
        op,
        args,
        emit: (record) => (onRecord as ((r: EngineRecord) => void) | undefined)?.(record),
        resolve: resolve as (value: unknown) => void,
        reject,
      });
    });
  }

  /** The oldest unanswered call of the operation; fails the test when there is none. */
  take(op: Operation): PendingCall {
    const index = this.calls.findIndex((c) => c.op === op);
    if (index < 0) throw new Error(`no pending ${op} call`);
    return this.calls.splice(index, 1)[0]!;
  }

  count(op: Operation): number {
    return this.calls.filter((c) => c.op === op).length;
  }

  hello() {
    return this.call<HelloRecord>("hello", []);
  }
  checkUpdates(apps: readonly string[], onResult?: (r: UpdateCheckResultRecord) => void) {
    return this.call<UpdateCheckResultRecord>("checkUpdates", [apps], onResult);
  }
  run(request: unknown, onRecord: RecordCallback) {
    return this.call<DoneRecord>("run", [request], onRecord);
  }
  uninstall(apps: readonly string[], onRecord: RecordCallback) {
    return this.call<DoneRecord>("uninstall", [apps], onRecord);
  }
  diskFree(path: string) {
    return this.call<DiskSpace | null>("diskFree", [path]);
  }
  exportLogs() {
    return this.call<never>("exportLogs", []);
  }
  respond(): void {}
  cancel(app?: string): void {
    this.cancels.push(app);
  }
}

export function app(id: string, fields: Partial<CatalogApp> = {}): CatalogApp {
  return {
    id,
    displayName: `Kelo ${id[0]!.toUpperCase()}${id.slice(1)}`,
    iconName: id,
    installedVersion: null,
    latestVersion: "1.0",
    updateAvailable: false,
    sizeBytes: 100,
    source: null,
    installedPath: null,
    ...fields,
  };
}

export function hello(apps: CatalogApp[], fields: Partial<HelloRecord> = {}): HelloRecord {
  return { v: 1, type: "hello", platform: "windows", mode: "online", capabilities: [], apps, ...fields };
}

export function done(results: DoneRecord["results"], fields: Partial<DoneRecord> = {}): DoneRecord {
  return { v: 1, type: "done", exitCode: 0, results, ...fields };
}

export function result(
  appId: string,
  status: DoneRecord["results"][number]["status"],
  errorCode: string | null = null,
  installedVersion?: string,
): DoneRecord["results"][number] {
  const r: DoneRecord["results"][number] = { v: 1, type: "app-result", app: appId, status, errorCode, installedPath: null };
  if (installedVersion) r.installedVersion = installedVersion;
  return r;
}

export function fakeRoutines(): { [K in keyof HostRoutines]: ReturnType<typeof vi.fn> } & HostRoutines {
  return {
    openExternal: vi.fn(async () => true),
    openPath: vi.fn(async () => true),
    revealInFolder: vi.fn(async () => true),
    quitApp: vi.fn(async () => {}),
    pickInstallDir: vi.fn(async () => null as string | null),
  } as never;
}

/** Lets every settled promise run its continuations. */
export const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** A store on a fake engine with the catalogue already loaded and the page on the home screen. */
export async function homeStore(apps: CatalogApp[], fields: Partial<HelloRecord> = {}) {
  const engine = new FakeEngine();
  const routines = fakeRoutines();
  const store = createInstallerStore({ client: engine, routines });
  engine.take("hello").resolve(hello(apps, fields));
  await store.actions.start();
  engine.take("checkUpdates").resolve({ v: 1, type: "update-check-result", apps: [] });
  await flush();
  return { engine, routines, store, actions: store.actions };
}
