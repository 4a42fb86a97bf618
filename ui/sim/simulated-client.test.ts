// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EngineRecord } from "../engine/protocol";
import { GIB } from "./catalog";
import { diskGiB } from "./params";
import { DAMAGED_STATE, LOG_BUNDLE_PATH, OFFLINE_CHECKED_AT, SimulatedEngineClient, TIMINGS, UNREACHABLE } from "./simulated-client";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function simulation(query = "") {
  const address = { query };
  const records: EngineRecord[] = [];
  const client = new SimulatedEngineClient(() => address.query);
  return { client, address, records, onRecord: (r: EngineRecord) => records.push(r) };
}

/** Each record as "type app detail", short enough to compare whole sequences. */
const brief = (r: EngineRecord) => {
  switch (r.type) {
    case "stage":
      return `stage ${r.app} ${r.stage}`;
    case "progress":
      return `progress ${r.app} ${r.percent}`;
    case "app-result":
      return `result ${r.app} ${r.status}${r.errorCode ? ` ${r.errorCode}` : ""}`;
    default:
      return r.type;
  }
};

async function settle<T>(promise: Promise<T>): Promise<T> {
  await vi.runAllTimersAsync();
  return promise;
}

describe("SimulatedEngineClient hello", () => {
  it("answers after 900 ms", async () => {
    const { client } = simulation();
    const answered = vi.fn();
    void client.hello().then(answered);
    await vi.advanceTimersByTimeAsync(899);
    expect(answered).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(answered).toHaveBeenCalledOnce();
  });

  it.each([
    ["", "macos", "/Applications", ["install-dir"], undefined],
    ["?platform=windows&scope=machine", "windows", "C:\\Program Files", [], "machine"],
    ["?platform=windows&scope=Machine", "windows", "C:\\Program Files", [], "user"],
    ["?platform=Windows&scope=machine&skipTerms=1", "macos", "/Applications", ["install-dir", "skip-terms"], undefined],
  ])("with %j reports its platform facts", async (query, platform, dir, extra, scope) => {
    const hello = await settle(simulation(query).client.hello());
    expect(hello).toMatchObject({ platform, defaultInstallDir: dir, mode: "online" });
    expect(hello.capabilities).toEqual(["install", "update", "uninstall", "check-updates", "offline", "export-logs", ...extra]);
    expect(hello.installScope).toBe(scope);
  });

  it.each([
    ["fresh", [null, null, null, null], [false, false, false, false]],
    ["nonsense", [null, null, null, null], [false, false, false, false]],
    ["updates", ["6.0", "11.0", "5.0", null], [true, true, false, false]],
    ["installed", ["6.0", "11.0", "5.0", null], [false, false, false, false]],
    ["alldone", ["6.0", "11.0", "5.0", "2.3"], [false, false, false, false]],
  ])("scenario %s installs the sample's apps as it says", async (scenario, installed, updates) => {
    const hello = await settle(simulation(`?scenario=${scenario}&platform=windows`).client.hello());
    expect(hello.apps.map((a) => a.id)).toEqual(["scribo", "tabulo", "vistro", "pagino"]);
    expect(hello.apps.map((a) => a.installedVersion)).toEqual(installed);
    expect(hello.apps.map((a) => a.updateAvailable)).toEqual(updates);
    const sources = hello.apps.map((a) => a.source);
    expect(sources).toEqual(["msi", "msix", "msix", "msi"].map((s, i) => (installed[i] ? s : null)));
  });

  it("gives the all-done scenario paths named after the apps on either platform", async () => {
    const hello = await settle(simulation("?scenario=alldone&platform=windows").client.hello());
    expect(hello.apps[0]?.installedPath).toBe("/Applications/Kelo Scribo.app");
  });
});

describe("SimulatedEngineClient runs", () => {
  it("plays an install: download steps of 220 ms, then 400 ms of installing", async () => {
    const { client, records, onRecord } = simulation();
    const done = client.run({ action: "install", apps: ["scribo"] }, onRecord);
    await vi.advanceTimersByTimeAsync(1100);
    expect(records.map(brief)).toEqual([
      "stage scribo download",
      "progress scribo 0",
      "progress scribo 20",
      "progress scribo 40",
      "progress scribo 60",
      "progress scribo 80",
      "stage scribo install",
      "progress scribo 100",
    ]);
    const downloaded = records.flatMap((r) => (r.type === "progress" ? [r.detailArgs?.downloadedBytes] : []));
    expect(downloaded).toEqual([0, 134217728, 268435456, 402653184, 536870912, undefined]);
    await vi.advanceTimersByTimeAsync(399);
    expect(records).toHaveLength(8);
    await vi.advanceTimersByTimeAsync(1);
    await expect(done).resolves.toMatchObject({
      action: "install",
      exitCode: 0,
      results: [{ app: "scribo", status: "installed", installedPath: "/Applications/scribo.app", installedVersion: "6.0" }],
    });
    expect(records.map(brief).slice(8)).toEqual(["result scribo installed", "done"]);
  });

  it("cancelling one app during its third download step cancels it and goes on with the next", async () => {
    const { client, records, onRecord } = simulation("?platform=windows&scenario=updates");
    const done = client.run({ action: "update", apps: ["scribo", "tabulo"] }, onRecord);
    await vi.advanceTimersByTimeAsync(2 * 220 + 100);
    client.cancel("scribo");
    const result = await settle(done);
    expect(records.map(brief).slice(0, 5)).toEqual([
      "stage scribo download",
      "progress scribo 0",
      "progress scribo 20",
      "progress scribo 40",
      "result scribo cancelled",
    ]);
    expect(records.map(brief)).toContain("stage tabulo download");
    expect(result.results.map((r) => [r.app, r.status, r.installedVersion])).toEqual([
      ["scribo", "cancelled", undefined],
      ["tabulo", "updated", "12.0"],
    ]);
    expect(result.results[1]?.installedPath).toBe("shell:AppsFolder\\com.kelo.tabulo_a7q2m9x4k8r3t!App");
    expect(result.exitCode).toBe(0);
  });

  it("cancelling everything during an install stage lets that app finish and cancels the rest unstarted", async () => {
    const { client, records, onRecord } = simulation();
    const done = client.run({ action: "install", apps: ["scribo", "tabulo", "vistro"] }, onRecord);
    await vi.advanceTimersByTimeAsync(1100 + 200);
    client.cancel();
    const result = await settle(done);
    expect(result.results.map((r) => r.status)).toEqual(["installed", "cancelled", "cancelled"]);
    expect(records.filter((r) => r.type === "stage" && r.app !== "scribo")).toEqual([]);
  });

  it("empties the cancel state at the start of every run", async () => {
    const { client, onRecord } = simulation();
    client.cancel();
    client.cancel("scribo");
    const result = await settle(client.run({ action: "install", apps: ["scribo"] }, onRecord));
    expect(result.results[0]?.status).toBe("installed");
  });

  it.each([
    ["1", "INSTALL_FAILED", "UNINSTALL_FAILED"],
    ["disk_space", "DISK_SPACE", "DISK_SPACE"],
    ["export", "EXPORT", "EXPORT"],
  ])("fail=%s fails every app after its full download", async (fail, runCode, uninstallCode) => {
    const { client, records, onRecord } = simulation(`?fail=${fail}`);
    const run = await settle(client.run({ action: "install", apps: ["scribo", "pagino"] }, onRecord));
    expect(run.results.map((r) => [r.status, r.errorCode])).toEqual([
      ["failed", runCode],
      ["failed", runCode],
    ]);
    expect(run.exitCode).toBe(1);
    expect(records.filter((r) => r.type === "progress")).toHaveLength(12);
    const removal = await settle(client.uninstall(["scribo"], () => {}));
    expect(removal.results.map((r) => [r.status, r.errorCode])).toEqual([["failed", uninstallCode]]);
    expect(removal.exitCode).toBe(1);
  });

  it("plays an uninstall of 900 ms per app that no cancel can stop", async () => {
    const { client, records, onRecord } = simulation();
    const done = client.uninstall(["vistro", "pagino"], onRecord);
    client.cancel();
    await vi.advanceTimersByTimeAsync(900);
    expect(records.map(brief)).toEqual([
      "stage vistro uninstall",
      "progress vistro 100",
      "result vistro uninstalled",
      "stage pagino uninstall",
      "progress pagino 100",
    ]);
    await expect(settle(done)).resolves.toMatchObject({ action: "uninstall", exitCode: 0 });
  });
});

describe("SimulatedEngineClient queries", () => {
  it.each([
    [null, 512],
    ["", 0],
    ["1", 1],
    ["0.5", 0.5],
    ["100", 100],
    ["-3", 512],
    ["1e3", 512],
    ["lots", 512],
  ])("reads disk=%j as %d GiB", (value, gib) => {
    expect(diskGiB(value)).toBe(gib);
  });

  it.each([
    ["?disk=1", "/Applications", 1],
    ["?disk=1", "/Applications/Kelo", 1],
    ["?disk=100", "/Volumes/Data", 2],
    ["?disk=1", "/Volumes/Data", 1],
    ["", "/applications", 2],
    ["?platform=windows", "C:\\Program Files\\Kelo", 512],
    ["?platform=windows", "/Applications", 2],
  ])("with %j reports free space at %s in GiB: %d", async (query, path, gib) => {
    await expect(settle(simulation(query).client.diskFree(path))).resolves.toEqual({ freeBytes: gib * GIB, writable: true });
  });

  it("with disk=readonly reports every location as one that cannot be written to", async () => {
    await expect(settle(simulation("?disk=readonly").client.diskFree("/Applications"))).resolves.toEqual({
      freeBytes: 512 * GIB,
      writable: false,
    });
  });

  it("with fail=location_not_writable fails a run's apps with the code for an unwritable folder", async () => {
    const { client, onRecord } = simulation("?fail=location_not_writable");
    const run = await settle(client.run({ action: "install", apps: ["scribo"] }, onRecord));
    expect(run.results.map((r) => r.errorCode)).toEqual(["LOCATION_NOT_WRITABLE"]);
  });

  it("with fail=hello fails the catalogue as a damaged state file does, and nothing else", async () => {
    const { client, onRecord } = simulation("?fail=hello");
    const hello = client.hello();
    const failed = expect(hello).rejects.toThrow(DAMAGED_STATE);
    await vi.advanceTimersByTimeAsync(1000);
    await failed;
    const run = await settle(client.run({ action: "install", apps: ["scribo"] }, onRecord));
    expect(run.results.map((r) => r.status)).toEqual(["installed"]);
  });

  it("reads the page address afresh at every operation", async () => {
    const { client, address } = simulation("?disk=1");
    await expect(settle(client.diskFree("/Applications"))).resolves.toMatchObject({ freeBytes: GIB });
    address.query = "?disk=3";
    await expect(settle(client.diskFree("/Applications"))).resolves.toMatchObject({ freeBytes: 3 * GIB });
  });

  it("checks updates in catalogue order, for the asked apps only, after 1200 ms", async () => {
    const { client } = simulation("?scenario=updates");
    const onResult = vi.fn();
    const check = client.checkUpdates(["vistro", "scribo"], onResult);
    await vi.advanceTimersByTimeAsync(1200);
    const record = await check;
    expect(record.apps).toEqual([
      { id: "scribo", latestVersion: "7.0", updateAvailable: true, installedVersion: "6.0", source: "direct", installedPath: "/Applications/scribo.app" },
      { id: "vistro", latestVersion: "5.0", updateAvailable: false, installedVersion: "5.0", source: "direct", installedPath: "/Applications/vistro.app" },
    ]);
    expect(onResult).not.toHaveBeenCalled();
    const all = await settle(client.checkUpdates([]));
    expect(all.apps.map((a) => [a.id, a.installedPath])).toEqual([
      ["scribo", "/Applications/scribo.app"],
      ["tabulo", "/Applications/tabulo.app"],
      ["vistro", "/Applications/vistro.app"],
      ["pagino", null],
    ]);
  });

  it.each([
    ["", { path: LOG_BUNDLE_PATH, errorCode: null }],
    ["?platform=windows", { path: LOG_BUNDLE_PATH, errorCode: null }],
    ["?fail=export", { path: null, errorCode: "FILESYSTEM_ERROR" }],
    ["?fail=1", { path: LOG_BUNDLE_PATH, errorCode: null }],
  ])("exports logs with %j", async (query, expected) => {
    await expect(settle(simulation(query).client.exportLogs())).resolves.toMatchObject(expected);
  });
});

describe("SimulatedEngineClient scenarios for what the user must be told", () => {
  it("with offline=1 answers from the kept catalogue, and with offline=recover comes back at the third answer", async () => {
    const always = simulation("?offline=1").client;
    for (let n = 0; n < 3; n++) {
      expect(await settle(always.hello())).toMatchObject({
        mode: "offline",
        checkedAt: OFFLINE_CHECKED_AT,
        sourceError: "NETWORK_UNAVAILABLE",
      });
    }
    const recover = simulation("?offline=recover").client;
    const modes = [];
    for (let n = 0; n < 3; n++) modes.push((await settle(recover.hello())).mode);
    expect(modes).toEqual(["offline", "offline", "online"]);
  });

  it("with fail=network fails the catalogue in the transport's words", async () => {
    const failed = expect(simulation("?fail=network").client.hello()).rejects.toBe(UNREACHABLE);
    await vi.runAllTimersAsync();
    await failed;
  });

  it.each([
    ["1", "resume", 40],
    ["restart", "restart", 0],
  ])("with stall=%s stops without bytes partway, then retries keeping what a %s keeps", async (stall, _kind, kept) => {
    const { client, records, onRecord } = simulation(`?stall=${stall}`);
    const run = client.run({ action: "install", apps: ["vistro"] }, onRecord);
    const progress = () => records.filter((r) => r.type === "progress");
    await vi.advanceTimersByTimeAsync(8 * TIMINGS.slowStep);
    const atStall = progress().length;
    expect(progress().at(-1)).toMatchObject({ percent: 40, detailCode: "DOWNLOADING" });
    await vi.advanceTimersByTimeAsync(TIMINGS.stall - 1);
    expect(progress()).toHaveLength(atStall);
    await vi.advanceTimersByTimeAsync(1);
    expect(progress().at(-1)).toMatchObject({ percent: kept, detailCode: "RETRYING_DOWNLOAD" });
    expect((await settle(run)).results).toMatchObject([{ app: "vistro", status: "installed" }]);
  });

  it("with background=1 reports another engine's install going on, then its apps installed", async () => {
    const { client } = simulation("?background=1&scenario=installed");
    const first = await settle(client.hello());
    // Only Pagino is not installed in this scenario.
    expect(first.activeRun).toMatchObject({ action: "install", apps: [{ id: "pagino", status: "working", percent: 0 }] });
    expect(first.apps.find((app) => app.id === "pagino")?.installedVersion).toBeNull();
    await vi.advanceTimersByTimeAsync(TIMINGS.backgroundApp - TIMINGS.hello);
    const later = await settle(client.hello());
    expect(later.activeRun).toBeUndefined();
    expect(later.apps.find((app) => app.id === "pagino")?.installedVersion).toBe("2.3");
  });
});
