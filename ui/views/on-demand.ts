// Views that travel in chunks of their own, fetched when first drawn or ahead
// of time while the page is idle, so that the page's first script stays small.

import { lazy, type ComponentType, type LazyExoticComponent } from "react";

export interface OnDemandView<P extends object> {
  /** The view; inside Suspense it draws the fallback until its chunk is here. */
  View: LazyExoticComponent<ComponentType<P>>;
  /** Fetches the chunk now; rejects when it cannot be fetched, and a later call tries again. */
  preload(): Promise<void>;
}

export function onDemand<P extends object>(load: () => Promise<ComponentType<P>>): OnDemandView<P> {
  let loaded: ComponentType<P> | undefined;
  let loading: Promise<ComponentType<P>> | undefined;
  const fetch = () =>
    (loading ??= load().then(
      (view) => (loaded = view),
      (error: unknown) => {
        loading = undefined;
        throw error;
      },
    ));

  const View = lazy(() => {
    if (loaded) {
      // Fetched ahead: React calls `then` at once, and a value handed over in
      // that call is drawn in the same render, with no frame of fallback.
      const module = { default: loaded };
      const ready = { then: (onReady: (value: typeof module) => void) => onReady(module) };
      return ready as unknown as Promise<typeof module>;
    }
    return fetch().then((view) => ({ default: view }));
  });
  return { View, preload: () => fetch().then(() => undefined) };
}

/** Runs `work` once the browser is idle; returns a function that calls it off. */
export function whenIdle(work: () => void): () => void {
  if (typeof window.requestIdleCallback === "function") {
    const id = window.requestIdleCallback(() => work(), { timeout: 1000 });
    return () => window.cancelIdleCallback(id);
  }
  const id = window.setTimeout(work, 100);
  return () => window.clearTimeout(id);
}

/**
 * Runs `work` once the next frame is on screen (a task after that frame's
 * callbacks); returns a function that calls it off. For what the first frame
 * can do without.
 */
export function afterNextFrame(work: () => void): () => void {
  let timer: number | undefined;
  const frame = window.requestAnimationFrame(() => {
    timer = window.setTimeout(work, 0);
  });
  return () => {
    window.cancelAnimationFrame(frame);
    if (timer !== undefined) window.clearTimeout(timer);
  };
}
