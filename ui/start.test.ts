// The page's first module asks the host for the catalogue before React and
// the views are evaluated: importing React from it fails this test.
import { expect, it, vi } from "vitest";
import type { HostEvent } from "./engine/bridge";
import { getPageStore } from "./state/page-store";

vi.mock("react", () => {
  throw new Error("React was evaluated before the catalogue was asked for");
});
vi.mock("react-dom/client", () => {
  throw new Error("React DOM was evaluated before the catalogue was asked for");
});

it("sends the hello request from the first module, without React, and listens for the close button", async () => {
  const invoke = vi.fn((_command: string, _args?: Record<string, unknown>) => new Promise<unknown>(() => {}));
  let hostEvent: ((event: HostEvent) => void) | undefined;
  window.__KELO_HOST__ = {
    invoke,
    Channel: class {
      constructor(readonly onMessage: (message: unknown) => void) {}
    },
    onHostEvent: (listener) => {
      hostEvent = listener;
      return () => {};
    },
  };
  await import("./start");
  expect(invoke).toHaveBeenCalledTimes(1);
  expect(invoke.mock.calls[0]?.[0]).toBe("engine_run");
  expect(invoke.mock.calls[0]?.[1]?.args).toEqual(["hello"]);
  // The close button during a run reaches the page's store even before React is there.
  hostEvent?.({ event: "close-requested", request: 1 });
  expect(getPageStore().getState().dialog).toEqual({ type: "close-while-running" });
});
