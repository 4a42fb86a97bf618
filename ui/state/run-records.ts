// Which of a run's records the page takes in. The engine's output is outside
// input: a record for an app outside the run, or one that arrives after the
// app's result (a late progress, a second result), would move a finished bar
// back or change an outcome already shown.

import type { EngineRecord } from "../engine/protocol";

/** A filter for the records of one run of `apps`: after its result, an app's record is final. */
export function runRecordFilter(apps: readonly string[]): (record: EngineRecord) => boolean {
  const open = new Set(apps);
  return (record) => {
    if (record.type !== "stage" && record.type !== "progress" && record.type !== "app-result") return true;
    if (!open.has(record.app)) return false;
    if (record.type === "app-result") open.delete(record.app);
    return true;
  };
}
