// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import type { KeloHostBridge } from "./bridge";
import { HostEngineClient, NO_DONE, NO_EXPORT, NO_HELLO, NO_UPDATE_CHECK } from "./client";
import type { EngineRecord } from "./protocol";

interface EngineCall {
  args: string[];
  send(message: unknown): void;
  exit(): void;
  fail(text: string): void;
}

/** A bridge whose `engine_run` is driven by the test: records, exit, failure. */
function fakeBridge() {
  const runs: EngineCall[] = [];
  const commands: { command: string; args: Record<string, unknown> | undefined }[] = [];
  class Channel {
    constructor(readonly onMessage: (message: unknown) => void) {}
  }
  const bridge: KeloHostBridge = {
    Channel,
    invoke(command, args) {
      commands.push({ command, args });
      if (command !== "engine_run") return Promise.reject("no run in progress");
      return new Promise((resolve, reject) => {
        const channel = args!.onEvent as Channel;
        runs.push({
          args: args!.args as string[],
          send: (m) => channel.onMessage(m),
          exit: () => resolve(null),
          fail: (text) => reject(text),
        });
      });
    },
  };
  const last = () => runs[runs.length - 1]!;
  return { bridge, runs, commands, last, client: new HostEngineClient(bridge) };
}

const done = { v: 1, type: "done", exitCode: 0, results: [] };
const helloRecord = (platform: string) => ({ v: 1, type: "hello", platform, apps: [] });

describe("HostEngineClient", () => {
  it.each([
    ["check-updates for every app", (c: HostEngineClient) => c.checkUpdates([]), ["check-updates"]],
    [
      "check-updates for some apps",
      (c: HostEngineClient) => c.checkUpdates(["scribo", "tabulo"]),
      ["check-updates", "--apps", "scribo,tabulo"],
    ],
    [
      "a run into a directory",
      (c: HostEngineClient) => c.run({ action: "install", apps: ["scribo", "tabulo"], installDir: "/Applications" }, () => {}),
      ["run", "--action", "install", "--apps", "scribo,tabulo", "--install-dir", "/Applications"],
    ],
    [
      "a run with an empty directory",
      (c: HostEngineClient) => c.run({ action: "update", apps: ["vistro"], installDir: "" }, () => {}),
      ["run", "--action", "update", "--apps", "vistro"],
    ],
    [
      "an uninstall",
      (c: HostEngineClient) => c.uninstall(["pagino"], () => {}),
      ["run", "--action", "uninstall", "--apps", "pagino"],
    ],
    ["disk-free", (c: HostEngineClient) => c.diskFree("C:\\Apps"), ["disk-free", "--path", "C:\\Apps"]],
    ["export-logs", (c: HostEngineClient) => c.exportLogs(), ["export-logs"]],
  ])("passes the arguments of %s", (_name, start, expected) => {
    const { client, last } = fakeBridge();
    void start(client).catch(() => {});
    expect(last().args).toEqual(expected);
  });

  it("resolves with the first done; later records still reach the callback", async () => {
    const { client, last } = fakeBridge();
    const seen: EngineRecord[] = [];
    const result = client.run({ action: "install", apps: ["scribo"] }, (r) => seen.push(r));
    last().send({ v: 1, type: "progress", app: "scribo", percent: 50 });
    last().send({ ...done, exitCode: 0 });
    last().send({ ...done, exitCode: 7 });
    last().fail("engine crashed after done");
    await expect(result).resolves.toMatchObject({ type: "done", exitCode: 0 });
    expect(seen.map((r) => r.type)).toEqual(["progress", "done", "done"]);
  });

  it("passes over records it cannot read without stopping the stream", async () => {
    const { client, last } = fakeBridge();
    const seen: EngineRecord[] = [];
    const result = client.run({ action: "install", apps: ["scribo"] }, (r) => seen.push(r));
    for (const junk of [null, "text", 42, [], { type: "log", level: "warn" }, { type: "progress" }, { type: "mystery" }]) {
      last().send(junk);
    }
    last().send(done);
    await result;
    expect(seen.map((r) => r.type)).toEqual(["done"]);
  });

  it("fails with the fixed text when the engine exits without done, even after every result", async () => {
    const { client, last } = fakeBridge();
    const result = client.run({ action: "install", apps: ["scribo"] }, () => {});
    last().send({ v: 1, type: "app-result", app: "scribo", status: "installed", errorCode: null });
    last().exit();
    await expect(result).rejects.toThrow(NO_DONE);
  });

  it("fails with the host's own text when the engine cannot start", async () => {
    const { client, last } = fakeBridge();
    const result = client.hello();
    last().fail("failed to launch engine: No such file or directory");
    await expect(result).rejects.toBe("failed to launch engine: No such file or directory");
  });

  it.each([
    ["hello", (c: HostEngineClient) => c.hello(), NO_HELLO],
    ["check-updates", (c: HostEngineClient) => c.checkUpdates([]), NO_UPDATE_CHECK],
    ["export-logs", (c: HostEngineClient) => c.exportLogs(), NO_EXPORT],
  ])("%s without its result record fails with its own text", async (_name, start, text) => {
    const { client, last } = fakeBridge();
    const result = start(client);
    last().send(done);
    await expect(result).rejects.toThrow(text);
  });

  it("fails with the engine's own reason when its done record gives one", async () => {
    const { client, last } = fakeBridge();
    const result = client.hello();
    const reason = "state file /x/state.json is damaged; it is kept as it is: repair or remove it to go on";
    last().send({ v: 1, type: "done", exitCode: 1, error: reason });
    await expect(result).rejects.toThrow(reason);
  });

  it("keeps the last record of its kind and hands each update-check result over as it arrives", async () => {
    const { client, last } = fakeBridge();
    const hello = client.hello();
    last().send(helloRecord("windows"));
    last().send(helloRecord("linux"));
    last().send(done);
    await expect(hello).resolves.toMatchObject({ platform: "linux" });

    const onResult = vi.fn();
    const check = client.checkUpdates([], onResult);
    last().send({ v: 1, type: "update-check-result", apps: [{ id: "scribo", latestVersion: "2" }] });
    expect(onResult).toHaveBeenCalledTimes(1);
    last().send({ v: 1, type: "update-check-result", apps: [{ id: "scribo", latestVersion: "3" }] });
    last().send(done);
    await expect(check).resolves.toMatchObject({ apps: [{ id: "scribo", latestVersion: "3" }] });
    expect(onResult).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["the engine crashes", (call: EngineCall) => call.fail("stdin write failed: broken pipe")],
    ["no result record comes", (call: EngineCall) => (call.send(done), call.exit())],
    ["the engine exits without done", (call: EngineCall) => call.exit()],
  ])("diskFree gives null when %s", async (_name, act) => {
    const { client, last } = fakeBridge();
    const free = client.diskFree("/Applications");
    act(last());
    await expect(free).resolves.toBeNull();
  });

  it("diskFree gives the last measured figure, writable unless the engine says it is not", async () => {
    const { client, last } = fakeBridge();
    const free = client.diskFree("/Applications");
    last().send({ v: 1, type: "disk-free-result", freeBytes: 1, writable: false });
    last().send({ v: 1, type: "disk-free-result", freeBytes: 2048 });
    last().send(done);
    await expect(free).resolves.toEqual({ freeBytes: 2048, writable: true });

    for (const writable of [false, true, "no"]) {
      const next = client.diskFree("/mnt/ro");
      last().send({ v: 1, type: "disk-free-result", freeBytes: 5, writable });
      last().send(done);
      await expect(next).resolves.toEqual({ freeBytes: 5, writable: writable !== false });
    }
  });

  it("sends cancel and respond without waiting and ignores their refusal", async () => {
    const { client, commands } = fakeBridge();
    expect(client.cancel()).toBeUndefined();
    client.cancel("tabulo");
    client.respond("p1", "yes");
    await new Promise((r) => setTimeout(r, 0)); // the refusals settle without an unhandled rejection
    expect(commands).toEqual([
      { command: "engine_cancel", args: { app: null } },
      { command: "engine_cancel", args: { app: "tabulo" } },
      { command: "engine_respond", args: { id: "p1", answer: "yes" } },
    ]);
  });
});
