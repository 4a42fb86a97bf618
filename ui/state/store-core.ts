// A small external store: one state record, shallow merges, listeners. It
// knows nothing of React, so the state logic runs and is measured in Node.

export type Listener = () => void;
/** A partial record, or one computed from the current state; null means no change. */
export type Update<T> = Partial<T> | ((state: T) => Partial<T> | null | undefined);

export interface Store<T> {
  getState(): T;
  setState(update: Update<T>): void;
  subscribe(listener: Listener): () => void;
}

export function createStore<T extends object>(initial: T): Store<T> {
  let state = initial;
  const listeners = new Set<Listener>();
  return {
    getState: () => state,
    setState(update) {
      const partial = typeof update === "function" ? update(state) : update;
      // A merge that changes no field is no change: nobody is told, and the
      // record keeps its identity.
      if (!partial || !changesAny(state, partial)) return;
      state = { ...state, ...partial };
      for (const listener of listeners) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

function changesAny<T extends object>(state: T, partial: Partial<T>): boolean {
  return (Object.keys(partial) as (keyof T)[]).some((key) => !Object.is(state[key], partial[key]));
}
