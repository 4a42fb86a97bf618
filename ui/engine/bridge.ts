// The host's command bridge, present on the window object only inside the
// host. Whether it is there decides which engine client the page uses and
// how the utility routines behave.

/** Opaque to the page: it is only handed back to the host. */
export type HostChannel = object;

/** A message the host sends of its own accord, not on a channel (docs/bridge.md). */
export interface HostEvent {
  /** "close-requested": the user closes the window while a run is going. */
  event: string;
  request: number;
}

export interface KeloHostBridge {
  /** Resolves with the command's JSON result; rejects with the host's failure text. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** An ordered host-to-page channel, handed to `engine_run` as its `onEvent`. */
  Channel: new (onMessage: (message: unknown) => void) => HostChannel;
  /**
   * Listens for host events; returns the function that stops listening. The
   * host learns whether a listener took an event without throwing.
   */
  onHostEvent?(listener: (event: HostEvent) => void): () => void;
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

/**
 * Calls `listener` when the user closes the window while a run is going: the
 * host keeps the window open and leaves it to the page to ask (closing is then
 * `quit_app`). Without the host, or while nobody listens, the window just
 * closes. Returns the function that stops listening.
 */
export function onCloseRequested(listener: () => void): () => void {
  const bridge = hostBridge();
  if (!bridge?.onHostEvent) return () => {};
  return bridge.onHostEvent((event) => {
    if (event.event === "close-requested") listener();
  });
}
