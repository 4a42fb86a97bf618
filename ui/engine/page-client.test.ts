import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeEngine, flush, hello } from "../state/fake-engine";
import type { KeloHostBridge } from "./bridge";
import type { EngineClient } from "./client";
import { DeferredEngineClient } from "./page-client";

/** A scripted engine that also notes the fire-and-forget calls, in order with the others. */
class NotingEngine extends FakeEngine {
  readonly noted: string[] = [];
  override hello() {
    this.noted.push("hello");
    return super.hello();
  }
  override respond(...[id, answer]: string[]): void {
    this.noted.push(`respond ${id} ${answer}`);
  }
  override cancel(app?: string): void {
    this.noted.push(`cancel ${app ?? "all"}`);
  }
}

function deferredClient() {
  const engine = new NotingEngine();
  let arrive: (client: EngineClient) => void = () => {};
  let fail: (error: unknown) => void = () => {};
  const load = vi.fn(
    () =>
      new Promise<EngineClient>((resolve, reject) => {
        arrive = resolve;
        fail = reject;
      }),
  );
  return { engine, load, client: new DeferredEngineClient(load), arrive: () => arrive(engine), fail: (e: unknown) => fail(e) };
}

describe("DeferredEngineClient", () => {
  it("fetches its client at the first call, once, and hands it the calls made meanwhile in order", async () => {
    const { engine, load, client, arrive } = deferredClient();
    expect(load).not.toHaveBeenCalled();
    const answer = client.hello();
    client.cancel("scribo");
    client.respond("q1", "yes");
    client.cancel();
    expect(engine.noted).toEqual([]);
    arrive();
    await flush();
    expect(engine.noted).toEqual(["hello", "cancel scribo", "respond q1 yes", "cancel all"]);
    engine.take("hello").resolve(hello([]));
    await expect(answer).resolves.toMatchObject({ type: "hello" });
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("once its client is here, hands every call over in the same task", async () => {
    const { engine, client, arrive } = deferredClient();
    const first = client.diskFree("/Applications");
    arrive();
    await flush();
    engine.take("diskFree").resolve({ freeBytes: 7, writable: true });
    await expect(first).resolves.toEqual({ freeBytes: 7, writable: true });

    client.cancel("tabulo");
    void client.run({ action: "install", apps: ["tabulo"] }, () => {});
    expect(engine.noted).toEqual(["cancel tabulo"]);
    expect(engine.count("run")).toBe(1);
  });

  it("fails the calls waiting on a fetch that failed, and fetches again at the next call", async () => {
    const { engine, load, client, fail, arrive } = deferredClient();
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    const answer = client.hello();
    const space = client.diskFree("/");
    client.cancel();
    fail(new Error("chunk unavailable"));
    await expect(answer).rejects.toThrow("chunk unavailable");
    await expect(space).resolves.toBeNull();
    expect(consoleError).toHaveBeenCalledWith("engine failed to load:", expect.any(Error));
    consoleError.mockRestore();

    void client.exportLogs();
    expect(load).toHaveBeenCalledTimes(2);
    arrive();
    await flush();
    expect(engine.count("exportLogs")).toBe(1);
  });
});

describe("pageEngineClient", () => {
  const simulatedFetched = vi.fn();

  beforeEach(() => {
    vi.resetModules();
    simulatedFetched.mockClear();
    vi.doMock("../sim/simulated-client", async (original) => {
      simulatedFetched();
      return original();
    });
  });
  afterEach(() => {
    vi.doUnmock("../sim/simulated-client");
    delete window.__KELO_HOST__;
  });

  it("inside the host is the host's engine, and the simulated engine is never fetched", async () => {
    const invoke = vi.fn(() => Promise.resolve(null));
    window.__KELO_HOST__ = { invoke, Channel: class {} } as KeloHostBridge;
    const { pageEngineClient } = await import("./page-client");
    const { HostEngineClient } = await import("./client");
    const client = pageEngineClient();
    expect(client).toBeInstanceOf(HostEngineClient);
    expect(pageEngineClient()).toBe(client);
    client.cancel();
    await flush();
    expect(invoke).toHaveBeenCalledWith("engine_cancel", { app: null });
    expect(simulatedFetched).not.toHaveBeenCalled();
  });

  it("in a plain browser fetches the simulated engine at its first call", async () => {
    const { pageEngineClient } = await import("./page-client");
    // The page's entry hands over a loader like this one; importing the entry
    // itself would send its "hello" at once, before the test's first call.
    const loadSimulatedClient = async () => new (await import("../sim/simulated-client")).SimulatedEngineClient();
    const client = pageEngineClient(loadSimulatedClient);
    expect(pageEngineClient()).toBe(client);
    expect(simulatedFetched).not.toHaveBeenCalled();
    await expect(client.diskFree("/Applications")).resolves.toEqual({ freeBytes: expect.any(Number), writable: true });
    expect(simulatedFetched).toHaveBeenCalledTimes(1);
  });
});
