import { afterEach, describe, expect, it, vi } from "vitest";
import { onCloseRequested, type HostEvent, type KeloHostBridge } from "./bridge";

afterEach(() => {
  delete window.__KELO_HOST__;
});

/** A host whose events the test sends, with the listeners' receipts as the bridge script gives them. */
function installHost() {
  const listeners = new Set<(event: HostEvent) => void>();
  const host: KeloHostBridge = {
    invoke: vi.fn(),
    Channel: class {},
    onHostEvent(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  window.__KELO_HOST__ = host;
  return {
    send(event: HostEvent) {
      for (const listener of listeners) listener(event);
    },
    listening: () => listeners.size,
  };
}

describe("onCloseRequested", () => {
  it("hears the host's close request and no other event, until it stops listening", () => {
    const host = installHost();
    const heard = vi.fn();
    const stop = onCloseRequested(heard);
    host.send({ event: "something-else", request: 1 });
    expect(heard).not.toHaveBeenCalled();
    host.send({ event: "close-requested", request: 2 });
    expect(heard).toHaveBeenCalledTimes(1);
    stop();
    expect(host.listening()).toBe(0);
  });

  it("listens to nothing without the host, or with a host that sends no events", () => {
    const heard = vi.fn();
    expect(() => onCloseRequested(heard)()).not.toThrow();
    window.__KELO_HOST__ = { invoke: vi.fn(), Channel: class {} };
    expect(() => onCloseRequested(heard)()).not.toThrow();
    expect(heard).not.toHaveBeenCalled();
  });
});
