// The store's log bundle: exporting it, and forgetting it when the run it was
// made for is left behind.

import type { SliceContext } from "./slice";
import type { InstallerActions, InstallerState } from "./state";

export function createLogsSlice({ get, set, client, routines }: SliceContext) {
  // A saved-path box belongs to the run it was made for: an export that
  // answers after its run was left behind is dropped.
  let exportFor = 0;

  /** Forgets the log bundle shown so far; an export still running for it is dropped when it answers. */
  function freshLogExport(): Pick<InstallerState, "logExport"> {
    exportFor++;
    return { logExport: null };
  }

  const actions: Pick<InstallerActions, "dismissActionError" | "exportLogs"> = {
    dismissActionError() {
      set({ actionError: null, ...freshLogExport() });
    },
    exportLogs() {
      if (get().logExport?.status === "running") return Promise.resolve();
      set({ logExport: { status: "running" } });
      const made = exportFor;
      return client.exportLogs().then(
        (result) => {
          if (made !== exportFor) return;
          if (result.path) {
            set({ logExport: { status: "done", path: result.path } });
            void routines.revealInFolder(result.path);
          } else {
            console.error("log export failed:", result.errorCode);
            set({ logExport: { status: "failed" } });
          }
        },
        (error: unknown) => {
          console.error("log export failed:", error);
          if (made === exportFor) set({ logExport: { status: "failed" } });
        },
      );
    },
  };

  return { freshLogExport, actions };
}
