import type { EngineClient } from "../engine/client";
import { pageEngineClient } from "../engine/page-client";
import { hostRoutines } from "../engine/utilities";
import { createInstallerStore, type InstallerStore } from "./store";

let pageStore: InstallerStore | undefined;

/**
 * The page's one store, created at first use: it asks the engine for the
 * catalogue at once. Kept outside React so that a provider mounted twice
 * (strict mode, remounts) neither loses the state nor asks twice, and free of
 * React so that the page's entry can create it before React is evaluated.
 * The entry, its first caller, says which engine it talks to.
 */
export function getPageStore(client?: EngineClient): InstallerStore {
  pageStore ??= createInstallerStore({ client: client ?? pageEngineClient(), routines: hostRoutines });
  return pageStore;
}
