// A stand-in for the host's command bridge, installed into the page before its
// script runs, so that the built page talks to it as it would to the host:
// scripted records per engine verb, or a stream of progress records for the
// benchmark, each record delivered in a task of its own as the host does.
import type { Page } from "playwright-core";
import type { CatalogApp, HelloRecord } from "../engine/protocol";
import { readParams } from "../sim/params";
import { simulatedHello } from "../sim/catalog";

export interface Reply {
  /** Records sent on the operation's channel, in order, then "done", before the command returns. */
  records?: object[];
  delayMs?: number;
  /** The host's failure text: the command fails with it after the records. */
  failure?: string;
}

export interface Stream {
  recordsPerSecond: number;
  seconds: number;
  apps: string[];
}

export interface HostScript {
  /** Keyed by the engine verb: "hello", "check-updates", "disk-free", "run", "export-logs". */
  replies: Record<string, Reply>;
  /** When given, "run" streams progress records at this rate instead of its reply. */
  stream?: Stream;
}

export interface StreamStats {
  sent: number;
  handled: number;
  startedAt: number;
  endedAt: number;
}

/** The page's own sample catalogue, as the simulated engine lists it on Windows. */
export function sampleHello(fields: Partial<HelloRecord> = {}): HelloRecord {
  return { ...simulatedHello(readParams("?platform=windows")), ...fields };
}

export function sampleApps(): CatalogApp[] {
  return sampleHello().apps;
}

export async function installFakeHost(page: Page, script: HostScript): Promise<void> {
  await page.addInitScript((config: HostScript) => {
    type Channel = { onMessage: (message: unknown) => void };
    const stats = { sent: 0, handled: 0, startedAt: 0, endedAt: 0 };
    (window as unknown as { __streamStats: typeof stats }).__streamStats = stats;
    const wait = (ms: number) => new Promise((done) => setTimeout(done, ms));

    // One task per record, as when the host evaluates one script per engine line.
    const port = new MessageChannel();
    const queue: { channel: Channel; record: unknown }[] = [];
    port.port1.onmessage = () => {
      const next = queue.shift();
      if (!next) return;
      next.channel.onMessage(next.record);
      stats.handled += 1;
    };
    const post = (channel: Channel, record: unknown) => {
      queue.push({ channel, record });
      port.port2.postMessage(null);
    };

    function stream(channel: Channel, { recordsPerSecond, seconds, apps }: Stream): Promise<null> {
      return new Promise((finish) => {
        const total = recordsPerSecond * seconds;
        const tick = 10;
        apps.forEach((app, index) => post(channel, { v: 1, type: "stage", app, stage: "download", index: index + 1, total: apps.length }));
        stats.startedAt = performance.now();
        const timer = setInterval(() => {
          // Catch up with the clock, so that timer slack does not lower the rate.
          const due = Math.min(total, Math.round(((performance.now() - stats.startedAt) / 1000) * recordsPerSecond));
          for (let n = Math.max(0, due - stats.sent); n > 0 && stats.sent < total; n -= 1) {
            const app = apps[stats.sent % apps.length]!;
            const percent = Math.min(99, (stats.sent / total) * 100);
            const totalBytes = 536_870_912;
            post(channel, {
              v: 1,
              type: "progress",
              app,
              percent,
              indeterminate: false,
              detailCode: "DOWNLOADING",
              detailArgs: { downloadedBytes: Math.round((totalBytes * percent) / 100), totalBytes },
            });
            stats.sent += 1;
          }
          if (stats.sent >= total) {
            clearInterval(timer);
            const results = apps.map((app) => ({ v: 1, type: "app-result", app, status: "installed", errorCode: null, installedPath: null }));
            for (const result of results) post(channel, result);
            post(channel, { v: 1, type: "done", action: "install", exitCode: 0, results });
            const drained = () => {
              if (queue.length === 0) {
                stats.endedAt = performance.now();
                finish(null);
              } else setTimeout(drained, tick);
            };
            drained();
          }
        }, tick);
      });
    }

    class HostChannel implements Channel {
      constructor(public onMessage: (message: unknown) => void) {}
    }

    (window as unknown as { __KELO_HOST__: unknown }).__KELO_HOST__ = {
      Channel: HostChannel,
      async invoke(command: string, args: { args?: string[]; onEvent?: Channel } = {}) {
        if (command !== "engine_run") return null;
        const verb = args.args?.[0] ?? "";
        const channel = args.onEvent!;
        if (verb === "run" && config.stream) return stream(channel, config.stream);
        const reply = config.replies[verb];
        if (!reply) throw `no reply scripted for ${verb}`;
        if (reply.delayMs) await wait(reply.delayMs);
        for (const record of reply.records ?? []) post(channel, record);
        // Every engine operation ends with its "done" record, unless it breaks off.
        if (!reply.failure) post(channel, { v: 1, type: "done", exitCode: 0, results: [] });
        // Let the records arrive before the command returns, as the host's channel does.
        await new Promise<void>((done) => {
          const check = () => (queue.length === 0 ? done() : setTimeout(check, 1));
          check();
        });
        if (reply.failure) throw reply.failure;
        return null;
      },
    };
  }, script);
}
