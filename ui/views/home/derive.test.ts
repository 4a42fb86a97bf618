import { describe, expect, it } from "vitest";
import { translate } from "../../i18n";
import { app } from "../../state/fake-engine";
import { actionBar, allUpToDate, homeLists, selectionSummary } from "./derive";
import { menuPosition } from "./menu-position";

const t = (key: string, params?: Readonly<Record<string, string | number>>) => translate("en", key, params);

// new: not installed; upd: installed with an update; cur: installed and up to date.
const catalog = [
  app("new1"),
  app("new2"),
  app("upd1", { installedVersion: "1.0", latestVersion: "2.0", updateAvailable: true }),
  app("upd2", { installedVersion: "1.0", latestVersion: "2.0", updateAvailable: true }),
  app("cur1", { installedVersion: "1.0" }),
  app("cur2", { installedVersion: "1.0" }),
];

function bar(selected: string[], options: { wizardPaused?: boolean; inline?: boolean; apps?: typeof catalog } = {}) {
  const apps = options.apps ?? catalog;
  const lists = homeLists(apps, new Set(selected));
  const wizardPaused = options.wizardPaused ?? false;
  return actionBar({
    lists,
    nothingSelected: selected.length === 0,
    wizardPaused,
    busy: wizardPaused || (options.inline ?? false),
    allUpToDate: allUpToDate(apps),
  })
    .map((b) => `${t(b.label)}${b.enabled ? "" : " (disabled)"}`)
    .join(" | ");
}

describe("action bar", () => {
  it.each([
    [[], "Finish | Update All | Install All"],
    [["new1"], "Finish | Update All (disabled) | Install Selected"],
    [["upd1"], "Finish | Uninstall | Update Selected | Install All (disabled)"],
    [["new1", "upd1"], "Finish | Uninstall | Update Selected (disabled) | Install Selected (disabled)"],
    [["cur1"], "Finish | Uninstall | Update All (disabled) | Install All (disabled)"],
    [["cur1", "new2"], "Finish | Uninstall | Update All (disabled) | Install Selected"],
  ])("with %j selected: %s", (selected, expected) => {
    expect(bar(selected)).toBe(expected);
  });

  it("hides Finish while a run goes on the home screen", () => {
    expect(bar([], { inline: true })).toBe("Update All | Install All");
  });

  it("offers only Continue while the wizard is paused", () => {
    expect(bar(["new1"], { wizardPaused: true })).toBe("Continue Installation");
  });

  it("offers Open All only when everything is current and nothing is selected", () => {
    const current = [app("a", { installedVersion: "1" }), app("b", { installedVersion: "2" })];
    expect(bar([], { apps: current })).toBe("Finish | Open All");
    expect(bar(["a"], { apps: current })).toBe("Finish | Uninstall");
  });

  it("shows only Finish for an empty catalogue", () => {
    expect(bar([], { apps: [] })).toBe("Finish");
  });
});

describe("selection summary", () => {
  it.each([
    [[], "Select All"],
    [["new1"], "1 app selected"],
    [["new1", "new2"], "2 apps selected"],
    [["new1", "upd1", "cur1"], "3 apps selected (1 update available, 1 already installed)"],
    [["upd1", "upd2"], "2 apps selected (2 updates available)"],
    [["cur1", "cur2", "new1"], "3 apps selected (2 already installed)"],
    [["upd1", "upd2", "cur1", "cur2"], "4 apps selected (2 updates available, 2 already installed)"],
  ])("with %j selected reads %s", (selected, text) => {
    const summary = selectionSummary(homeLists(catalog, new Set(selected)), selected.length, t);
    expect(summary.text + (summary.detail ?? "")).toBe(text);
  });
});

describe("menu position", () => {
  const trigger = (right: number, top: number) => ({ right, top, bottom: top + 30 });
  it.each([
    ["below, right edges aligned", trigger(900, 100), { left: 700, top: 136 }],
    ["kept 8 px from the left edge", trigger(150, 100), { left: 8, top: 136 }],
    ["kept 8 px from the right edge", trigger(995, 100), { left: 792, top: 136 }],
    // The window is 870 high: a trigger from 621 to 651 leaves 219 below it.
    ["upward with 219 px below", trigger(900, 621), { left: 700, bottom: 870 - 621 + 6 }],
    ["downward with exactly 220 px below", trigger(900, 620), { left: 700, top: 656 }],
  ])("opens %s", (_case, rect, expected) => {
    expect(menuPosition(rect, 1000, 870)).toEqual(expected);
  });
});
