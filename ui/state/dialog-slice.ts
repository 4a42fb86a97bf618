// The store's dialogs: confirmations to cancel and to uninstall, the window
// closing while a run goes on, and quitting.

import type { SliceContext } from "./slice";
import type { InstallerActions } from "./state";
import { isInstalling } from "./wizard";

export interface DialogNeeds {
  cancelInline(appId: string): void;
  cancelWizardRun(): void;
  backFromInstall(): void;
}

export function createDialogSlice(
  { get, set, routines }: SliceContext,
  { cancelInline, cancelWizardRun, backFromInstall }: DialogNeeds,
) {
  const actions: Pick<
    InstallerActions,
    "confirmCancel" | "requestUninstall" | "requestUninstallMany" | "quit" | "windowCloseRequested" | "closeDialog"
  > = {
    confirmCancel() {
      const dialog = get().dialog;
      if (dialog?.type !== "cancel-confirm") return;
      set({ dialog: null });
      if (dialog.scope === "inline") {
        cancelInline(dialog.app);
        return;
      }
      // A confirmation that arrives after the run has ended changes nothing.
      if (!isInstalling(get().wizard)) return;
      switch (dialog.scope) {
        case "wizard":
          cancelWizardRun();
          set((state) => (state.wizard ? { wizard: { ...state.wizard, cancelRequested: true } } : null));
          break;
        case "back-install":
          backFromInstall();
          break;
        case "back-home":
          cancelWizardRun();
          set({ phase: "home", wizard: null, selected: new Set<string>() });
          break;
      }
    },
    requestUninstall(appId) {
      set({ dialog: { type: "uninstall", apps: [appId] } });
    },
    requestUninstallMany(appIds) {
      if (appIds.length > 0) set({ dialog: { type: "uninstall", apps: [...appIds] } });
    },
    quit() {
      void routines.quitApp();
    },
    windowCloseRequested() {
      // The out-of-date notice is never replaced; with it showing there is nothing to keep going for.
      if (get().dialog?.type === "installer-retired") void routines.quitApp();
      else set({ dialog: { type: "close-while-running" } });
    },
    closeDialog() {
      set({ dialog: null });
    },
  };

  return { actions };
}
