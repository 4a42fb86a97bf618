// The page's one engine client, created at first use: the host's engine when
// the page runs inside the host, else the one the page's entry supplies (the
// simulated engine in a plain browser).

import { hostBridge } from "./bridge";
import { HostEngineClient, type EngineClient } from "./client";

let client: EngineClient | undefined;

const noEngine = (): Promise<EngineClient> =>
  Promise.reject(new Error("no installer engine: the page is not inside the installer"));

/** `outsideHost` is fetched at the first call, and only outside the host. */
export function pageEngineClient(outsideHost: () => Promise<EngineClient> = noEngine): EngineClient {
  if (!client) {
    const bridge = hostBridge();
    client = bridge ? new HostEngineClient(bridge) : new DeferredEngineClient(outsideHost);
  }
  return client;
}

/**
 * Hands every call to a client created on first use by `load`. Once that client
 * is here, calls reach it directly, in the same task, as if it had been there
 * from the start; before that they wait for it, in the order they were made.
 */
export class DeferredEngineClient implements EngineClient {
  private target: EngineClient | undefined;
  private loading: Promise<EngineClient> | undefined;

  constructor(private readonly load: () => Promise<EngineClient>) {}

  private client(): Promise<EngineClient> {
    this.loading ??= this.load().then(
      (target) => (this.target = target),
      (error: unknown) => {
        // Forgotten, so that the next call tries again.
        this.loading = undefined;
        throw error;
      },
    );
    return this.loading;
  }

  private call<T>(job: (target: EngineClient) => Promise<T>): Promise<T> {
    return this.target ? job(this.target) : this.client().then(job);
  }

  private send(job: (target: EngineClient) => void): void {
    if (this.target) job(this.target);
    else this.client().then(job, (error: unknown) => console.error("engine failed to load:", error));
  }

  hello: EngineClient["hello"] = () => this.call((c) => c.hello());
  checkUpdates: EngineClient["checkUpdates"] = (apps, onResult) => this.call((c) => c.checkUpdates(apps, onResult));
  run: EngineClient["run"] = (request, onRecord) => this.call((c) => c.run(request, onRecord));
  uninstall: EngineClient["uninstall"] = (apps, onRecord) => this.call((c) => c.uninstall(apps, onRecord));
  // Never rejects, like every client's: without an engine nothing can be measured.
  diskFree: EngineClient["diskFree"] = (path) => this.call((c) => c.diskFree(path)).catch(() => null);
  exportLogs: EngineClient["exportLogs"] = () => this.call((c) => c.exportLogs());
  respond: EngineClient["respond"] = (id, answer) => this.send((c) => c.respond(id, answer));
  cancel: EngineClient["cancel"] = (app) => this.send((c) => c.cancel(app));
}
