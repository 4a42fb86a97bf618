// The host's command bridge, present on the window object only inside the
// host. Whether it is there decides which engine client the page uses and
// how the utility routines behave.

/** Opaque to the page: it is only handed back to the host. */
export type HostChannel = object;

export interface KeloHostBridge {
  /** Resolves with the command's JSON result; rejects with the host's failure text. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** An ordered host-to-page channel, handed to `engine_run` as its `onEvent`. */
  Channel: new (onMessage: (message: unknown) => void) => HostChannel;
}

declare global {
  interface Window {
    __KELO_HOST__?: KeloHostBridge;
  }
}

export function hostBridge(): KeloHostBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__KELO_HOST__;
}

export function insideHost(): boolean {
  return hostBridge() !== undefined;
}
