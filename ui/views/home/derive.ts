// What the home screen derives from the catalogue and the selection on every
// render: the app lists, the action bar and the selection summary.

import type { CatalogApp } from "../../engine/protocol";
import type { Translate } from "../../i18n";

export interface HomeLists {
  notInstalled: CatalogApp[];
  updatable: CatalogApp[];
  /** Updatable apps that Update All would queue: none of them is being worked on. */
  updatableNow: CatalogApp[];
  installed: CatalogApp[];
  selectedNew: CatalogApp[];
  selectedUpdatable: CatalogApp[];
  /** Selected apps with an installed version, with or without an update. */
  selectedInstalled: CatalogApp[];
  selectedUpToDate: CatalogApp[];
}

const isInstalled = (app: CatalogApp) => Boolean(app.installedVersion);

/**
 * `busy` tells the apps being updated or removed, or worked on by another
 * engine: Install All and Update All leave them out.
 */
export function homeLists(
  catalog: readonly CatalogApp[],
  selected: ReadonlySet<string>,
  busy: (app: CatalogApp) => boolean = () => false,
): HomeLists {
  const chosen = catalog.filter((app) => selected.has(app.id));
  return {
    notInstalled: catalog.filter((app) => !isInstalled(app) && !busy(app)),
    updatable: catalog.filter((app) => app.updateAvailable),
    updatableNow: catalog.filter((app) => app.updateAvailable && !busy(app)),
    installed: catalog.filter(isInstalled),
    selectedNew: chosen.filter((app) => !isInstalled(app)),
    selectedUpdatable: chosen.filter((app) => app.updateAvailable),
    selectedInstalled: chosen.filter(isInstalled),
    selectedUpToDate: chosen.filter((app) => isInstalled(app) && !app.updateAvailable),
  };
}

/** Every app installed and without an update (and at least one app). */
export function allUpToDate(catalog: readonly CatalogApp[]): boolean {
  return catalog.length > 0 && catalog.every((app) => isInstalled(app) && !app.updateAvailable);
}

export type ActionKey = "finish" | "continue" | "uninstall" | "update" | "install" | "openAll";

export interface ActionButton {
  key: ActionKey;
  className: string;
  label:
    | "home.finish"
    | "home.continueInstallation"
    | "uninstall.confirm"
    | "home.updateSelected"
    | "home.updateAll"
    | "home.installSelected"
    | "home.installAll"
    | "home.openAll";
  enabled: boolean;
}

export interface ActionBarInput {
  lists: HomeLists;
  nothingSelected: boolean;
  wizardPaused: boolean;
  busy: boolean;
  allUpToDate: boolean;
}

/** The action bar's buttons, in order, with their labels and whether they can be pressed. */
export function actionBar({ lists, nothingSelected, wizardPaused, busy, allUpToDate }: ActionBarInput): ActionButton[] {
  const buttons: ActionButton[] = [];
  if (!busy) buttons.push({ key: "finish", className: "btn", label: "home.finish", enabled: true });
  if (wizardPaused) {
    buttons.push({ key: "continue", className: "btn btn-primary", label: "home.continueInstallation", enabled: true });
    return buttons;
  }
  if (lists.selectedInstalled.length > 0) {
    buttons.push({ key: "uninstall", className: "btn", label: "uninstall.confirm", enabled: true });
  }
  if (lists.updatable.length > 0) {
    const some = lists.selectedUpdatable.length > 0;
    buttons.push({
      key: "update",
      className: "btn",
      label: some ? "home.updateSelected" : "home.updateAll",
      enabled: lists.selectedNew.length === 0 && (some || (nothingSelected && lists.updatableNow.length > 0)),
    });
  }
  if (lists.notInstalled.length > 0) {
    const some = lists.selectedNew.length > 0;
    buttons.push({
      key: "install",
      className: "btn btn-primary",
      label: some ? "home.installSelected" : "home.installAll",
      enabled: lists.selectedUpdatable.length === 0 && (some || nothingSelected),
    });
  }
  if (allUpToDate && nothingSelected) {
    buttons.push({ key: "openAll", className: "btn btn-primary", label: "home.openAll", enabled: true });
  }
  return buttons;
}

export interface SelectionSummary {
  text: string;
  /** The muted part in brackets, or null. */
  detail: string | null;
}

/** "3 apps selected" and " (1 update available, 1 already installed)". */
export function selectionSummary(lists: HomeLists, selectedCount: number, t: Translate): SelectionSummary {
  if (selectedCount === 0) return { text: t("home.selectAll"), detail: null };
  const text = selectedCount === 1 ? t("home.selectedCountOne") : t("home.selectedCount", { count: selectedCount });
  const parts: string[] = [];
  const updates = lists.selectedUpdatable.length;
  if (updates > 0) {
    parts.push(updates === 1 ? t("home.selectedUpdateCountOne") : t("home.selectedUpdateCount", { count: updates }));
  }
  const current = lists.selectedUpToDate.length;
  if (current > 0) {
    parts.push(
      current === 1 ? t("home.selectedInstalledCountOne") : t("home.selectedInstalledCount", { count: current }),
    );
  }
  return { text, detail: parts.length > 0 ? ` (${parts.join(", ")})` : null };
}
