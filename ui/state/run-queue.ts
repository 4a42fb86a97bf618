// Keeps engine runs in sequence: a task starts once everything queued before
// it has settled, whatever its outcome. The chain itself never fails; each
// caller gets its own task's outcome.

export interface RunQueue {
  enqueue<T>(task: () => Promise<T>): Promise<T>;
}

export function createRunQueue(): RunQueue {
  let tail: Promise<unknown> = Promise.resolve();
  return {
    enqueue(task) {
      const result = tail.then(() => task());
      tail = result.catch(() => undefined);
      return result;
    },
  };
}
