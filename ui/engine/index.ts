export * from "./protocol";
export { BUILT_IN_FEEDBACK_URL, BUILT_IN_HELP_URL } from "./addresses";
export { insideHost } from "./bridge";
export type { EngineClient, RecordCallback } from "./client";
export { pageEngineClient } from "./page-client";
export { folderOf, openExternal, openPath, pickInstallDir, quitApp, revealInFolder } from "./utilities";
