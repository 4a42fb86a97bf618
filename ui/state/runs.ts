// The store's bookkeeping of install, update and removal runs: each run's id,
// the queue that keeps them one after another, and which run is in progress.
// A wizard's cancel must not reach an update or removal started on the home
// screen, and a cancel for an app whose run still waits must not reach the run
// in progress: both ask here which run that is.

import { createRunQueue } from "./run-queue";

export type RunKind = "wizard" | "inline";

export interface RunInProgress {
  kind: RunKind;
  runId: number;
}

export interface RunBook {
  /** A new run's id, larger than every one before. */
  newRunId(): number;
  /** Queues a run's task; it is the run in progress from its start until it settles. */
  queue<T>(kind: RunKind, runId: number, task: () => Promise<T>): Promise<T>;
  /** The run the queue is executing, or null between runs. */
  inProgress(): RunInProgress | null;
}

export function createRunBook(): RunBook {
  const queue = createRunQueue();
  let lastRunId = 0;
  let running: RunInProgress | null = null;
  return {
    newRunId: () => ++lastRunId,
    queue(kind, runId, task) {
      return queue.enqueue(async () => {
        running = { kind, runId };
        try {
          return await task();
        } finally {
          running = null;
        }
      });
    },
    inProgress: () => running,
  };
}
