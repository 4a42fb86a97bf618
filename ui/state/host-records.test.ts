// @vitest-environment node
// The store over the host's engine client, fed raw records as the engine
// writes them: records the page does not expect must not make results lie.
import { describe, expect, it } from "vitest";
import type { KeloHostBridge } from "../engine/bridge";
import { HostEngineClient } from "../engine/client";
import { translate } from "../i18n";
import { app, fakeRoutines, flush } from "./fake-engine";
import { finishTitleKey, resultReasonText, type ResultTranslate } from "./results";
import { createInstallerStore } from "./store";

const t: ResultTranslate = (key, params) => translate("en", key, params);

/** A host bridge whose engine runs the test answers: each run is fed raw lines and then exits. */
function scriptedHost() {
  const runs: { args: string[]; send(message: unknown): void; exit(): void }[] = [];
  class Channel {
    constructor(readonly onMessage: (message: unknown) => void) {}
  }
  const bridge: KeloHostBridge = {
    Channel,
    invoke(command, args) {
      if (command !== "engine_run") return Promise.resolve(null);
      return new Promise((resolve) => {
        const channel = args!.onEvent as Channel;
        runs.push({ args: args!.args as string[], send: (m) => channel.onMessage(m), exit: () => resolve(null) });
      });
    },
  };
  /** The oldest engine run whose first argument is `verb`. */
  const take = (verb: string) => {
    const index = runs.findIndex((r) => r.args[0] === verb);
    if (index < 0) throw new Error(`no ${verb} run`);
    return runs.splice(index, 1)[0]!;
  };
  return { bridge, take };
}

/** Every engine operation ends with its "done" record. */
function answer(run: { send(message: unknown): void; exit(): void }, record: object) {
  run.send({ v: 1, ...record });
  run.send({ v: 1, type: "done", exitCode: 0, results: [] });
  run.exit();
}

const installed = { installedVersion: "1.0", source: "msi", installedPath: "C:\\x" };
const catalog = [app("scribo"), app("tabulo"), app("vistro", installed), app("pagino", installed)];

async function startedStore() {
  const host = scriptedHost();
  const store = createInstallerStore({ client: new HostEngineClient(host.bridge), routines: fakeRoutines() });
  const started = store.actions.start();
  answer(host.take("hello"), { type: "hello", platform: "windows", mode: "online", capabilities: ["skip-terms"], apps: catalog });
  await started;
  answer(host.take("check-updates"), { type: "update-check-result", apps: [] });
  await flush();
  return { host, store, actions: store.actions };
}

describe("records the page does not expect", () => {
  it("an app result with an unknown status counts as failed with the generic reason", async () => {
    const { host, store, actions } = await startedStore();
    actions.beginInstall(["scribo", "tabulo"]);
    const finished = actions.wizardInstall();
    await flush();
    const run = host.take("run");
    run.send({ v: 1, type: "app-result", app: "scribo", status: "installed", installedVersion: "1.0" });
    run.send({ v: 1, type: "app-result", app: "tabulo", status: "half_installed", installedVersion: "1.0" });
    expect(store.getState().wizard).toMatchObject({ step: "finish", progress: { tabulo: { status: "failed" } } });
    run.send({
      v: 1,
      type: "done",
      exitCode: 0,
      results: [
        { app: "scribo", status: "installed" },
        { app: "tabulo", status: "half_installed" },
      ],
    });
    run.exit();
    await finished;
    const wizard = store.getState().wizard!;
    expect(wizard.done?.results.map((r) => [r.app, r.status, resultReasonText(r, t)])).toEqual([
      ["scribo", "installed", null],
      ["tabulo", "failed", "Something went wrong."],
    ]);
    expect(finishTitleKey(wizard)).toBe("wizard.finish.partial");
    expect(store.getState().catalog[1]?.installedVersion).toBeNull();
  });

  it("a removal that fails twice for one app, once with an unknown status, names the app once", async () => {
    const { host, store, actions } = await startedStore();
    actions.requestUninstallMany(["vistro", "pagino"]);
    void actions.confirmUninstall();
    await flush();
    const run = host.take("run");
    expect(run.args).toEqual(["run", "--action", "uninstall", "--apps", "vistro,pagino"]);
    for (const status of ["gone_missing", "gone_missing", "uninstalled"]) {
      run.send({ v: 1, type: "app-result", app: status === "uninstalled" ? "pagino" : "vistro", status });
    }
    expect(store.getState().actionError).toEqual({ code: "UNKNOWN_STATUS", apps: ["vistro"] });
    expect(store.getState().catalog.map((a) => a.installedVersion)).toEqual([null, null, "1.0", null]);
  });
});
