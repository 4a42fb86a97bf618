// What every slice of the store works with: the one state record on the small
// core, the engine client, the host routines, the run book and the clock.

import type { EngineClient } from "../engine/client";
import type { HostRoutines } from "../engine/utilities";
import type { RunBook } from "./runs";
import type { InstallerState } from "./state";
import type { Store } from "./store-core";

export interface SliceContext {
  get: Store<InstallerState>["getState"];
  set: Store<InstallerState>["setState"];
  client: EngineClient;
  routines: HostRoutines;
  runs: RunBook;
  /** The clock that times download readings. */
  now: () => number;
}

/** The text of a failure: an error object's message, a host failure as itself. */
export function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
