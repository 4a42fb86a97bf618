// The installer's store: one state record on the small core, in slices that
// each own their part of the actions (catalogue, wizard, inline runs, dialogs,
// logs). Actions are created once per store and read the state current when
// they run.

import type { EngineClient } from "../engine/client";
import type { HostRoutines } from "../engine/utilities";
import { createCatalogSlice, type CatalogOptions } from "./catalog-slice";
import { createDialogSlice } from "./dialog-slice";
import { createInlineSlice } from "./inline-slice";
import { createLogsSlice } from "./logs-slice";
import { createRunBook } from "./runs";
import type { SliceContext } from "./slice";
import { initialState, type InstallerActions, type InstallerState } from "./state";
import { createStore, type Store } from "./store-core";
import { createWizardSlice } from "./wizard-slice";

export { failureText } from "./slice";

export interface InstallerStore extends Store<InstallerState> {
  readonly actions: InstallerActions;
}

export interface InstallerStoreOptions extends CatalogOptions {
  client: EngineClient;
  routines: HostRoutines;
  /** The clock that times download readings (tests give their own). */
  now?: () => number;
}

export function createInstallerStore({ client, routines, now = Date.now, ...options }: InstallerStoreOptions): InstallerStore {
  const store = createStore<InstallerState>(initialState);
  const context: SliceContext = { get: store.getState, set: store.setState, client, routines, runs: createRunBook(), now };
  // Each slice takes the helpers of the slices before it that its Needs type names;
  // handing over a whole slice gives it those and nothing it reads besides.
  const logs = createLogsSlice(context);
  const catalogue = createCatalogSlice(context, options);
  const needs = { ...catalogue, freshLogExport: logs.freshLogExport };
  const wizard = createWizardSlice(context, needs);
  const inline = createInlineSlice(context, needs);
  const dialogs = createDialogSlice(context, { ...wizard, ...inline });
  const actions: InstallerActions = {
    ...catalogue.actions,
    ...wizard.actions,
    ...inline.actions,
    ...dialogs.actions,
    ...logs.actions,
  };
  return { ...store, actions: Object.freeze(actions) };
}
