// @vitest-environment node
import { describe, expect, it } from "vitest";
import { createRunBook } from "./runs";

/** A task that ends when the test says so. */
function held<T>() {
  let finish!: (value: T) => void;
  let fail!: (error: unknown) => void;
  const promise = new Promise<T>((resolve, reject) => {
    finish = resolve;
    fail = reject;
  });
  return { task: () => promise, finish, fail };
}

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe("the run book", () => {
  it("gives each run a larger id", () => {
    const runs = createRunBook();
    const ids = [runs.newRunId(), runs.newRunId(), runs.newRunId()];
    expect(ids).toEqual([1, 2, 3]);
    // Each store has a book of its own.
    expect(createRunBook().newRunId()).toBe(1);
  });

  it("runs queued tasks one after another and knows which is in progress, also after one fails", async () => {
    const runs = createRunBook();
    const first = held<string>();
    const second = held<string>();
    const started: string[] = [];
    const one = runs.queue("wizard", 1, () => (started.push("one"), first.task()));
    const two = runs.queue("inline", 2, () => (started.push("two"), second.task()));
    await flush();
    expect(started).toEqual(["one"]);
    expect(runs.inProgress()).toEqual({ kind: "wizard", runId: 1 });

    first.fail(new Error("engine exited without a done event"));
    await expect(one).rejects.toThrow("engine exited");
    await flush();
    expect(started).toEqual(["one", "two"]);
    expect(runs.inProgress()).toEqual({ kind: "inline", runId: 2 });

    second.finish("done");
    expect(await two).toBe("done");
    expect(runs.inProgress()).toBeNull();
  });
});
