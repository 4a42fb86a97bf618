import { createContext, useContext, useMemo, useSyncExternalStore, type ReactNode } from "react";
import { pageEngineClient } from "../engine/page-client";
import { hostRoutines } from "../engine/utilities";
import type { InstallerValue } from "./state";
import { createInstallerStore, type InstallerStore } from "./store";

const StoreContext = createContext<InstallerStore | undefined>(undefined);

let pageStore: InstallerStore | undefined;

/**
 * The page's one store, created at first use: it asks the engine for the
 * catalogue at once. Kept outside React so that a provider mounted twice
 * (strict mode, remounts) neither loses the state nor asks twice.
 */
export function getPageStore(): InstallerStore {
  pageStore ??= createInstallerStore({ client: pageEngineClient(), routines: hostRoutines });
  return pageStore;
}

export function InstallerProvider({ children, store }: { children: ReactNode; store?: InstallerStore }) {
  const value = store ?? getPageStore();
  return <StoreContext.Provider value={value}>{children}</StoreContext.Provider>;
}

/** The state record plus the actions; re-renders the caller on every change. */
export function useInstaller(): InstallerValue {
  const store = useContext(StoreContext);
  if (store === undefined) throw new Error("useInstaller must be used within InstallerProvider");
  const state = useSyncExternalStore(store.subscribe, store.getState);
  return useMemo(() => ({ ...state, ...store.actions }), [state, store]);
}
