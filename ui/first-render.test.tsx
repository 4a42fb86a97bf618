// The page as its entry starts it, inside a host that has the catalogue at
// hand: the welcome screen's first render already lists the apps, with no
// frame of placeholders.
import { act, render, screen, waitFor } from "@testing-library/react";
import { expect, it } from "vitest";
import type { KeloHostBridge } from "./engine/bridge";
import { app } from "./state/fake-engine";

function hostWithCatalogue(): KeloHostBridge {
  class Channel {
    constructor(readonly onMessage: (message: unknown) => void) {}
  }
  const hello = {
    v: 1,
    type: "hello",
    platform: "windows",
    mode: "online",
    capabilities: [],
    apps: [app("scribo", { displayName: "Kelo Scribo" }), app("pagino", { displayName: "Kelo Pagino" })],
  };
  return {
    Channel,
    invoke: (command, args) => {
      const channel = args?.onEvent as Channel | undefined;
      if (command === "engine_run" && JSON.stringify(args?.args) === '["hello"]' && channel) {
        channel.onMessage(hello);
        channel.onMessage({ v: 1, type: "done", exitCode: 0, results: [] });
        return Promise.resolve(null);
      }
      return new Promise(() => {});
    },
  };
}

it("draws the names in the welcome screen's first render when the catalogue is there", { timeout: 30_000 }, async () => {
  window.__KELO_HOST__ = hostWithCatalogue();
  await import("./start");
  await act(async () => {}); // the answer is applied to the store
  const { App } = await import("./views/App");

  const placeholders: Element[] = [];
  const watch = new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) {
        if (node instanceof Element) placeholders.push(...node.querySelectorAll(".skeleton"));
      }
    }
  });
  watch.observe(document.body, { childList: true, subtree: true });
  await act(async () => {
    render(<App />);
  });
  watch.disconnect();

  expect(screen.getByText("Scribo")).toBeInTheDocument();
  expect(screen.getByText("Pagino")).toBeInTheDocument();
  expect(placeholders).toEqual([]);
  // The welcome picture stays out of the first frame and joins after it.
  const picture = () => document.querySelector("img.welcome-panel-illustration");
  expect(picture()).toBeNull();
  await waitFor(() => expect(picture()).not.toBeNull());
});
