// @vitest-environment node
// The store driven by the real simulated engine, on fake timers: the flows a
// user goes through in a plain browser, end to end.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SimulatedEngineClient } from "../sim/simulated-client";
import { fakeRoutines } from "./fake-engine";
import { createInstallerStore } from "./store";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

async function startedStore(query: string) {
  const client = new SimulatedEngineClient(() => query);
  const store = createInstallerStore({ client, routines: fakeRoutines() });
  const started = store.actions.start();
  expect(store.getState().phase).toBe("loading");
  await vi.advanceTimersByTimeAsync(900);
  await started;
  expect(store.getState().phase).toBe("home");
  await vi.advanceTimersByTimeAsync(1200);
  expect(store.getState().checkingUpdates).toBe(false);
  return { store, actions: store.actions, client };
}

describe("the store on the simulated engine", () => {
  it("installs two apps through the wizard, and the refreshed catalogue keeps them installed", async () => {
    const { store, actions } = await startedStore("?disk=2");
    actions.beginInstall(["scribo", "pagino"]);
    actions.setAgreed(true);
    actions.wizardNext();
    void actions.checkDisk();
    await vi.advanceTimersByTimeAsync(120);
    expect(store.getState().wizard).toMatchObject({ step: "destination", insufficientSpace: false, freeBytes: 2 * 2 ** 30 });

    const run = actions.wizardInstall();
    await vi.advanceTimersByTimeAsync(1500);
    expect(store.getState().wizard?.progress).toMatchObject({ scribo: { status: "installed" }, pagino: { status: "pending" } });
    await vi.advanceTimersByTimeAsync(1500);
    await run;
    expect(store.getState().wizard).toMatchObject({ step: "finish", done: { exitCode: 0 } });

    const finished = actions.finishWizard();
    await vi.advanceTimersByTimeAsync(900);
    await finished;
    expect(store.getState().phase).toBe("home");
    expect(store.getState().catalog.map((a) => a.installedVersion)).toEqual(["6.0", null, null, "2.3"]);
  });

  it("warns about space for three apps on a small disk", async () => {
    const { store, actions } = await startedStore("?disk=2");
    actions.beginInstall(["scribo", "tabulo", "vistro"]);
    void actions.checkDisk();
    await vi.advanceTimersByTimeAsync(120);
    expect(store.getState().wizard?.insufficientSpace).toBe(true);
  });

  it("cancels one app of a two-app update on the home screen and lets the other finish", async () => {
    const { store, actions } = await startedStore("?scenario=updates");
    const outcomes = new Set<string>();
    store.subscribe(() => {
      for (const [id, entry] of Object.entries(store.getState().inline)) if (entry.status) outcomes.add(`${id} ${entry.status}`);
    });
    const update = actions.updateApps(["scribo", "tabulo"]);
    await vi.advanceTimersByTimeAsync(500);
    actions.requestCancelInline("scribo");
    actions.confirmCancel();
    await vi.runAllTimersAsync();
    await update;
    expect([...outcomes]).toEqual(["scribo cancelled", "tabulo updated"]);
    expect(store.getState().inline).toEqual({});
    expect(store.getState().catalog[0]).toMatchObject({ installedVersion: "6.0", updateAvailable: true });
  });
});
