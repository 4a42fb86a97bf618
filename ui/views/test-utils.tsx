// Renders the page's views on a store over the scripted fake engine, the way
// the page mounts them, for tests that act as a user would.

import { act, render } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import type { CatalogApp, EngineRecord, HelloRecord } from "../engine/protocol";
import { I18nProvider } from "../i18n";
import { InstallerProvider, type InstallerState, type InstallerStore } from "../state";
import { app, fakeRoutines, flush, homeStore, type FakeEngine } from "../state/fake-engine";
import { AppWindow, preloadViews } from "./AppWindow";
import { RoutinesProvider } from "./routines";

export { app, flush };

// As on the page once it has idled after its first screen: every view chunk is
// here, so screens and dialogs draw in the same render that asks for them.
await preloadViews();

type Routines = ReturnType<typeof fakeRoutines>;

export function renderWith(store: InstallerStore, routines: Routines, ui: ReactNode = <AppWindow />) {
  const user = userEvent.setup();
  const view = render(
    <I18nProvider>
      <InstallerProvider store={store}>
        <RoutinesProvider routines={routines}>{ui}</RoutinesProvider>
      </InstallerProvider>
    </I18nProvider>,
  );
  return { user, ...view };
}

/** The page on its home screen with these apps, after the first update check answered nothing. */
export async function renderHome(apps: CatalogApp[], fields: Partial<HelloRecord> = {}, ui?: ReactNode) {
  const { engine, routines, store } = await homeStore(apps, fields);
  return { engine, routines, store, ...renderWith(store, routines, ui) };
}

/** Applies a change to the store's state from outside, as records of the engine would. */
export function setState(store: InstallerStore, partial: Partial<InstallerState>) {
  act(() => store.setState(partial));
}

/** Hands records of the oldest pending operation of `op` to the store. */
export function emit(engine: FakeEngine, op: "run" | "uninstall", ...records: EngineRecord[]) {
  const call = engine.calls.find((c) => c.op === op);
  if (!call) throw new Error(`no pending ${op} call`);
  act(() => {
    for (const record of records) call.emit(record);
  });
}

/** Lets pending promises settle inside act, so React sees their state. */
export async function settle() {
  await act(flush);
}

export const fourApps = () => [
  app("scribo", { displayName: "Kelo Scribo", latestVersion: "6.0", descriptionCode: "app.scribo.desc" }),
  app("tabulo", { displayName: "Kelo Tabulo", latestVersion: "11.0" }),
  app("vistro", { displayName: "Kelo Vistro", latestVersion: "5.0" }),
  app("pagino", { displayName: "Kelo Pagino", latestVersion: "2.3" }),
];
