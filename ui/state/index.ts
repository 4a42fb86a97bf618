export {
  InstallerProvider,
  getPageStore,
  sameFields,
  useInstaller,
  useInstallerActions,
  useInstallerSelector,
} from "./provider";
export { createInstallerStore, failureText, type InstallerStore, type InstallerStoreOptions } from "./store";
export * from "./state";
export { requiredBytesOf, applyInstalledVersion, applyUninstalled } from "./catalog";
export { wizardSteps, isInstalling, FRAMEWORK_APPS, allAppsFinished } from "./wizard";
export * from "./results";
export { backgroundWork, isInlineBusy, isSelectable } from "./inline";
export { runBytes } from "./wizard";
export * from "./transfer";
