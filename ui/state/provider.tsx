import { createContext, useContext, useMemo, useSyncExternalStore, type ReactNode } from "react";
import { getPageStore } from "./page-store";
import type { InstallerValue } from "./state";
import type { InstallerStore } from "./store";

const StoreContext = createContext<InstallerStore | undefined>(undefined);

export { getPageStore };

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
