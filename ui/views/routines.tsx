// The host utility routines (opening addresses, revealing a saved file) as the
// views reach them: the page's own by default, a test's through the provider.

import { createContext, useContext, type ReactNode } from "react";
import { hostRoutines, type HostRoutines } from "../engine/utilities";

const RoutinesContext = createContext<HostRoutines>(hostRoutines);

export function RoutinesProvider({ routines, children }: { routines: HostRoutines; children: ReactNode }) {
  return <RoutinesContext.Provider value={routines}>{children}</RoutinesContext.Provider>;
}

export function useRoutines(): HostRoutines {
  return useContext(RoutinesContext);
}
