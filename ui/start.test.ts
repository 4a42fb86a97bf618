// The page's first module asks the host for the catalogue before React and
// the views are evaluated: importing React from it fails this test.
import { expect, it, vi } from "vitest";

vi.mock("react", () => {
  throw new Error("React was evaluated before the catalogue was asked for");
});
vi.mock("react-dom/client", () => {
  throw new Error("React DOM was evaluated before the catalogue was asked for");
});

it("sends the hello request from the first module, without React", async () => {
  const invoke = vi.fn((_command: string, _args?: Record<string, unknown>) => new Promise<unknown>(() => {}));
  window.__KELO_HOST__ = {
    invoke,
    Channel: class {
      constructor(readonly onMessage: (message: unknown) => void) {}
    },
  };
  await import("./start");
  expect(invoke).toHaveBeenCalledTimes(1);
  expect(invoke.mock.calls[0]?.[0]).toBe("engine_run");
  expect(invoke.mock.calls[0]?.[1]?.args).toEqual(["hello"]);
});
