import { createContext, useContext, useMemo, useRef, useSyncExternalStore, type ReactNode } from "react";
import { getPageStore } from "./page-store";
import type { InstallerActions, InstallerState, InstallerValue } from "./state";
import type { InstallerStore } from "./store";

const StoreContext = createContext<InstallerStore | undefined>(undefined);

export { getPageStore };

export function InstallerProvider({ children, store }: { children: ReactNode; store?: InstallerStore }) {
  const value = store ?? getPageStore();
  return <StoreContext.Provider value={value}>{children}</StoreContext.Provider>;
}

function useStore(): InstallerStore {
  const store = useContext(StoreContext);
  if (store === undefined) throw new Error("useInstaller must be used within InstallerProvider");
  return store;
}

/** The state record plus the actions; re-renders the caller on every change. */
export function useInstaller(): InstallerValue {
  const store = useStore();
  const state = useSyncExternalStore(store.subscribe, store.getState);
  return useMemo(() => ({ ...state, ...store.actions }), [state, store]);
}

/** The store's actions: the same object for the life of the store, so asking for them re-renders nothing. */
export function useInstallerActions(): InstallerActions {
  return useStore().actions;
}

/** Whether two slices have the same fields, each the same value. */
export function sameFields<T extends object>(a: T, b: T): boolean {
  const keys = Object.keys(a) as (keyof T)[];
  return keys.length === Object.keys(b).length && keys.every((key) => Object.is(a[key], b[key]));
}

/**
 * A slice of the state: the caller re-renders only when `select` gives a
 * value that `equal` finds different (a card, when its own app's facts change,
 * not on every progress record of another app).
 */
export function useInstallerSelector<T>(
  select: (state: InstallerState) => T,
  equal: (a: T, b: T) => boolean = Object.is,
): T {
  const store = useStore();
  const last = useRef<{ state: InstallerState; select: typeof select; value: T } | null>(null);
  const snapshot = () => {
    const state = store.getState();
    const previous = last.current;
    if (previous && previous.state === state && previous.select === select) return previous.value;
    const fresh = select(state);
    const value = previous && equal(previous.value, fresh) ? previous.value : fresh;
    last.current = { state, select, value };
    return value;
  };
  return useSyncExternalStore(store.subscribe, snapshot);
}
