// The page's one engine client, created at first use: the host's engine when
// the page runs inside the host, the simulated engine in a plain browser.

import { SimulatedEngineClient } from "../sim/simulated-client";
import { hostBridge } from "./bridge";
import { HostEngineClient, type EngineClient } from "./client";

let client: EngineClient | undefined;

export function pageEngineClient(): EngineClient {
  if (!client) {
    const bridge = hostBridge();
    client = bridge ? new HostEngineClient(bridge) : new SimulatedEngineClient();
  }
  return client;
}
