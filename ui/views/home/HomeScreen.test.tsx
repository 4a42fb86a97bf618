import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { hello } from "../../state/fake-engine";
import { app, emit, fourApps, renderHome, setState, settle } from "../test-utils";

const installed = (id: string, fields = {}) =>
  app(id, { installedVersion: "1.0", latestVersion: "1.0", installedPath: `/Applications/${id}.app`, ...fields });

const card = (name: string) => screen.getByRole("checkbox", { name }).closest(".app-card") as HTMLElement;
const actionBar = () =>
  Array.from(document.querySelectorAll(".action-bar button")).map(
    (b) => `${b.textContent}${(b as HTMLButtonElement).disabled ? " (disabled)" : ""}`,
  );

describe("home screen", () => {
  it("with an empty catalogue offers only Finish", async () => {
    await renderHome([]);
    expect(screen.getByRole("checkbox", { name: "Select All" })).toHaveAttribute("aria-checked", "false");
    expect(document.querySelectorAll(".app-card")).toHaveLength(0);
    expect(actionBar()).toEqual(["Finish"]);
    expect(screen.queryByRole("button", { name: "Check for updates" })).toBeNull();
  });

  it("shows each card's form and hides a selected card's own buttons", async () => {
    const { user } = await renderHome([
      app("scribo", { displayName: "Kelo Scribo", latestVersion: "6.0", descriptionCode: "app.scribo.desc" }),
      installed("tabulo", { displayName: "Kelo Tabulo", latestVersion: "12.0", updateAvailable: true }),
      installed("vistro", { displayName: "Kelo Vistro" }),
    ]);
    const scribo = within(card("Kelo Scribo"));
    expect(scribo.getByText("v6.0")).toHaveAttribute("title", "Version that will be installed");
    expect(scribo.getByText("Create, edit, and manage documents from the comfort of your PC.")).toBeInTheDocument();
    expect(scribo.getByRole("button", { name: "Install Kelo Scribo" })).toBeInTheDocument();
    const tabulo = within(card("Kelo Tabulo"));
    expect(tabulo.getByText("Update Available - v12.0")).toBeInTheDocument();
    expect(tabulo.getByText("v1.0")).toHaveAttribute("title", "Installed on this device");
    expect(tabulo.getByRole("button", { name: "Update Kelo Tabulo" })).toHaveClass("btn-primary");
    expect(within(card("Kelo Vistro")).getByRole("button", { name: "Open Kelo Vistro" })).toHaveClass("btn-success");
    expect(within(card("Kelo Vistro")).getByText("Installed on this device")).toBeInTheDocument();

    await user.click(screen.getByRole("checkbox", { name: "Kelo Scribo" }));
    expect(card("Kelo Scribo")).toHaveClass("selected");
    expect(scribo.queryByRole("button", { name: "Install Kelo Scribo" })).toBeNull();
    expect(scribo.queryByRole("button", { name: "More options for Kelo Scribo" })).toBeNull();
    await user.click(screen.getByRole("checkbox", { name: "Kelo Scribo" }));
    expect(scribo.getByRole("button", { name: "Install Kelo Scribo" })).toBeInTheDocument();
  });

  it("keeps the select-all box and the summary in step with the selection", async () => {
    const { user } = await renderHome([
      app("scribo", { displayName: "Kelo Scribo" }),
      installed("tabulo", { displayName: "Kelo Tabulo", updateAvailable: true }),
      installed("vistro", { displayName: "Kelo Vistro" }),
    ]);
    const selectAll = screen.getByRole("checkbox", { name: "Select All" });
    await user.click(screen.getByRole("checkbox", { name: "Kelo Tabulo" }));
    expect(selectAll).toHaveAttribute("aria-checked", "mixed");
    expect(screen.getByText("1 app selected")).toBeInTheDocument();
    expect(screen.getByText("(1 update available)", { exact: false })).toBeInTheDocument();
    await user.click(selectAll);
    expect(selectAll).toHaveAttribute("aria-checked", "true");
    expect(screen.getByText("3 apps selected")).toHaveTextContent(
      "3 apps selected (1 update available, 1 already installed)",
    );
    expect(actionBar()).toEqual(["Finish", "Uninstall", "Update Selected (disabled)", "Install Selected (disabled)"]);
    await user.click(selectAll);
    expect(selectAll).toHaveAttribute("aria-checked", "false");
    expect(actionBar()).toEqual(["Finish", "Update All", "Install All"]);
  });

  it("disables Check for updates while a check runs", async () => {
    const { user, engine } = await renderHome([installed("vistro")]);
    await user.click(screen.getByRole("button", { name: "Check for updates" }));
    expect(screen.getByRole("button", { name: "Checking for updates..." })).toBeDisabled();
    engine.take("checkUpdates").resolve({ v: 1, type: "update-check-result", apps: [] });
    await settle();
    expect(screen.getByRole("button", { name: "Check for updates" })).toBeEnabled();
  });

  it("hides every update check in offline mode", async () => {
    const { user } = await renderHome([app("scribo", { displayName: "Kelo Scribo" }), installed("vistro")], {
      mode: "offline",
    });
    expect(screen.queryByRole("button", { name: "Check for updates" })).toBeNull();
    await user.click(within(card("Kelo Scribo")).getByRole("button", { name: "More options for Kelo Scribo" }));
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual(["Open in Browser"]);
  });
});

describe("app menu", () => {
  const apps = () => [installed("scribo", { displayName: "Kelo Scribo", webUrl: "https://scribo.example" })];

  it("opens at the end of the body with every item of an installed app", async () => {
    const { user } = await renderHome(apps());
    // A plain button with its expanded state: as a combo box (aria-haspopup)
    // WebKitGTK would drop that state. It is drawn anew as the state changes,
    // since WebKitGTK passes on no change of it.
    const trigger = () => screen.getByRole("button", { name: "More options for Kelo Scribo" });
    const closed = trigger();
    expect(closed).not.toHaveAttribute("aria-haspopup");
    expect(closed).toHaveAttribute("aria-expanded", "false");
    await user.click(closed);
    expect(trigger()).toHaveAttribute("aria-expanded", "true");
    expect(trigger()).not.toBe(closed);
    const menu = screen.getByRole("menu", { name: "More options for Kelo Scribo" });
    expect(document.body.lastElementChild).toBe(menu);
    expect(within(menu).getAllByRole("menuitem").map((item) => [item.textContent, item.className])).toEqual([
      ["Open", "kebab-item"],
      ["Open in Browser", "kebab-item sep"],
      ["Check for Updates", "kebab-item"],
      ["Uninstall", "kebab-item sep btn-red"],
    ]);
    expect(menu.style.minWidth).toBe("200px");
  });

  it.each([
    ["Escape", async (user: import("@testing-library/user-event").UserEvent) => user.keyboard("{Escape}")],
    ["a press outside", async () => void fireEvent.mouseDown(document.body)],
    ["a scroll of the card list", async () => void fireEvent.scroll(document.querySelector(".card-list")!)],
    ["a resize of the window", async () => void fireEvent(window, new Event("resize"))],
    ["a second press of its button", async (user: import("@testing-library/user-event").UserEvent) =>
      user.click(screen.getByRole("button", { name: /^More options for / }))],
  ])("closes on %s", async (_case, act_) => {
    const { user } = await renderHome(apps());
    await user.click(screen.getByRole("button", { name: /^More options for / }));
    expect(screen.getByRole("menu")).toBeInTheDocument();
    await act(() => act_(user));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("button", { name: /^More options for / })).toHaveAttribute("aria-expanded", "false");
  });

  it("stays open for a press inside it, and an item closes it before acting", async () => {
    const { user, routines } = await renderHome(apps());
    await user.click(screen.getByRole("button", { name: /^More options for / }));
    fireEvent.mouseDown(screen.getByRole("menu"));
    await user.click(screen.getByRole("menuitem", { name: "Open in Browser" }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(routines.openExternal).toHaveBeenCalledWith("https://scribo.example");
    await user.click(screen.getByRole("button", { name: /^More options for / }));
    await user.click(screen.getByRole("menuitem", { name: "Uninstall" }));
    expect(screen.getByRole("dialog", { name: "Confirm Uninstall" })).toBeInTheDocument();
  });

  describe("from the keyboard", () => {
    const twoCards = () => [
      installed("scribo", { displayName: "Kelo Scribo", webUrl: "https://scribo.example" }),
      installed("tabulo", { displayName: "Kelo Tabulo" }),
    ];
    const trigger = () => within(card("Kelo Scribo")).getByRole("button", { name: "More options for Kelo Scribo" });
    const items = () => screen.getAllByRole("menuitem");

    it.each([
      ["Enter", "Open", "{Enter}"],
      ["Space", "Open", " "],
      ["Arrow Down", "Open", "{ArrowDown}"],
      ["Arrow Up", "Uninstall", "{ArrowUp}"],
    ])("%s on the button opens the menu with the focus on %s", async (_key, focused, keys) => {
      const { user } = await renderHome(twoCards());
      trigger().focus();
      await user.keyboard(keys);
      expect(trigger()).toHaveAttribute("aria-expanded", "true");
      expect(trigger()).toHaveAttribute("aria-controls", screen.getByRole("menu").id);
      expect(screen.getByRole("menuitem", { name: focused })).toHaveFocus();
    });

    it("arrows move round the items, Home and End jump, Escape closes back to the button", async () => {
      const { user } = await renderHome(twoCards());
      trigger().focus();
      await user.keyboard("{Enter}");
      const [open, browser, check, uninstall] = items();
      for (const item of items()) expect(item).toHaveAttribute("tabindex", "-1");
      const steps: [string, HTMLElement | undefined][] = [
        ["{ArrowDown}", browser],
        ["{ArrowDown}", check],
        ["{ArrowUp}", browser],
        ["{End}", uninstall],
        ["{ArrowDown}", open],
        ["{ArrowUp}", uninstall],
        ["{Home}", open],
      ];
      for (const [key, expected] of steps) {
        await user.keyboard(key);
        expect(expected, key).toHaveFocus();
      }
      await user.keyboard("{Escape}");
      expect(screen.queryByRole("menu")).toBeNull();
      expect(trigger()).toHaveFocus();
      expect(trigger()).toHaveAttribute("aria-expanded", "false");
    });

    it("Tab closes the menu and goes on from the button", async () => {
      const { user } = await renderHome(twoCards());
      trigger().focus();
      await user.keyboard("{Enter}{ArrowDown}{Tab}");
      expect(screen.queryByRole("menu")).toBeNull();
      expect(screen.getByRole("checkbox", { name: "Kelo Tabulo" })).toHaveFocus();
      trigger().focus();
      await user.keyboard("{Enter}{Shift>}{Tab}{/Shift}");
      expect(screen.queryByRole("menu")).toBeNull();
      expect(within(card("Kelo Scribo")).getByRole("button", { name: "Open Kelo Scribo" })).toHaveFocus();
    });

    it("keeps the focus in the card through an uninstall and an update started from it", async () => {
      const { user, engine } = await renderHome([
        ...twoCards(),
        installed("vistro", { displayName: "Kelo Vistro", latestVersion: "2.0", updateAvailable: true }),
      ]);
      trigger().focus();
      await user.keyboard("{ArrowUp}{Enter}");
      const dialog = screen.getByRole("dialog", { name: "Confirm Uninstall" });
      await user.keyboard("{Tab}{Enter}");
      expect(screen.queryByRole("dialog")).toBeNull();
      await settle();
      // The menu's button went with "Uninstalling...": the card's name holds the focus.
      expect(within(card("Kelo Scribo")).getByRole("heading", { name: "Kelo Scribo" })).toHaveFocus();
      expect(dialog).not.toBeInTheDocument();
      emit(engine, "uninstall", { v: 1, type: "stage", app: "scribo", stage: "uninstall" });
      expect(card("Kelo Scribo")).toContainElement(document.activeElement as HTMLElement);

      // Update turns into Cancel under the focus, and the focus goes with it.
      const vistro = within(card("Kelo Vistro"));
      vistro.getByRole("button", { name: "Update Kelo Vistro" }).focus();
      await user.keyboard("{Enter}");
      await settle();
      expect(vistro.getByRole("button", { name: "Cancel the update of Kelo Vistro" })).toHaveFocus();
    });

    it("choosing an item closes the menu, acts, and a dialog it opens hands the focus back to the button", async () => {
      const { user, routines } = await renderHome(twoCards());
      trigger().focus();
      await user.keyboard("{Enter}{ArrowDown}{Enter}");
      expect(routines.openExternal).toHaveBeenCalledWith("https://scribo.example");
      expect(screen.queryByRole("menu")).toBeNull();
      expect(trigger()).toHaveFocus();
      await user.keyboard("{ArrowUp}{Enter}");
      const dialog = screen.getByRole("dialog", { name: "Confirm Uninstall" });
      expect(within(dialog).getByRole("button", { name: "Cancel" })).toHaveFocus();
      await user.keyboard("{Escape}");
      await settle();
      expect(trigger()).toHaveFocus();
    });
  });

  it("opens upward from a trigger near the window's bottom", async () => {
    const { user } = await renderHome(apps());
    const trigger = screen.getByRole("button", { name: /^More options for / });
    trigger.getBoundingClientRect = () => ({ top: 700, bottom: 730, right: 900, left: 870 }) as DOMRect;
    await user.click(trigger);
    const menu = screen.getByRole("menu");
    expect(menu.style.bottom).toBe(`${window.innerHeight - 700 + 6}px`);
    expect(menu.style.top).toBe("");
  });
});

describe("updates and removals on the cards", () => {
  it("shows an update's progress, its cancel rules and its result until the run ends", async () => {
    const apps = [
      installed("scribo", { displayName: "Kelo Scribo", latestVersion: "7.0", updateAvailable: true }),
      installed("tabulo", { displayName: "Kelo Tabulo", latestVersion: "12.0", updateAvailable: true }),
    ];
    const { user, engine } = await renderHome(apps, { platform: "windows" });
    await user.click(screen.getByRole("button", { name: "Update All" }));
    await settle();
    const scribo = within(card("Kelo Scribo"));
    expect(screen.getByRole("checkbox", { name: "Kelo Scribo" })).toBeDisabled();
    expect(screen.getByRole("checkbox", { name: "Select All" })).toBeEnabled();
    expect(actionBar()).not.toContain("Finish");
    expect(scribo.getByText("Updating...")).toBeInTheDocument();
    expect(scribo.queryByText("Update Available - v7.0")).toBeNull();

    emit(engine, "run", { v: 1, type: "stage", app: "scribo", stage: "download" }, {
      v: 1,
      type: "progress",
      app: "scribo",
      percent: 20.5,
      indeterminate: false,
      detailCode: "DOWNLOADING",
      detailArgs: { downloadedBytes: 134_217_728, totalBytes: 536_870_912 },
    });
    expect(scribo.getByRole("progressbar", { name: "Kelo Scribo" })).toHaveAttribute("aria-valuenow", "21");
    expect(scribo.getByText("21%")).toBeInTheDocument();
    expect(scribo.getByText("128 MB of 512 MB")).toBeInTheDocument();
    expect(scribo.getByRole("button", { name: "Cancel the update of Kelo Scribo" })).toBeEnabled();

    emit(engine, "run", { v: 1, type: "stage", app: "scribo", stage: "install" });
    const cancel = scribo.getByRole("button", { name: "Cancel the update of Kelo Scribo" });
    expect(cancel).toBeDisabled();
    expect(cancel).toHaveAttribute("title", "The update is being finalized and can no longer be cancelled safely.");

    emit(engine, "run", { v: 1, type: "app-result", app: "scribo", status: "failed", errorCode: null, installedPath: null });
    expect(scribo.getByText("Failed").closest(".failed-tag")).not.toBeNull();
    // The bar stays where the update stopped, in the failure's colour.
    expect(scribo.getByRole("progressbar", { name: "Kelo Scribo" })).toHaveAttribute("aria-valuenow", "21");
    expect(card("Kelo Scribo").querySelector(".progress-fill")).toHaveClass("failed");
    // The other app's update is still waiting: it can be cancelled, and asks first.
    await user.click(within(card("Kelo Tabulo")).getByRole("button", { name: "Cancel the update of Kelo Tabulo" }));
    await user.click(
      within(screen.getByRole("dialog", { name: "Confirm Cancellation" })).getByRole("button", {
        name: "Continue Installation",
      }),
    );

    // Once the run has ended the failed card stays, offering to update again.
    act(() => engine.take("run").resolve({ v: 1, type: "done", exitCode: 2, results: [] }));
    await settle();
    act(() => engine.take("hello").resolve(hello(apps, { platform: "windows" })));
    await settle();
    expect(scribo.getByText("Failed")).toBeInTheDocument();
    expect(actionBar()).toContain("Finish");
    await user.click(scribo.getByRole("button", { name: "Update again: Kelo Scribo" }));
    await settle();
    expect(engine.take("run").args).toEqual([{ action: "update", apps: ["scribo"] }]);
    expect(scribo.getByText("Updating...")).toBeInTheDocument();
  });

  it("gathers failed removals into one alert with the log export and Dismiss", async () => {
    const apps = [installed("scribo", { displayName: "Kelo Scribo" }), installed("vistro", { displayName: "Kelo Vistro" })];
    const { user, engine, routines } = await renderHome(apps, { capabilities: ["export-logs"] });
    await user.click(screen.getByRole("checkbox", { name: "Select All" }));
    await user.click(within(document.querySelector(".action-bar") as HTMLElement).getByRole("button", { name: "Uninstall" }));
    const dialog = screen.getByRole("dialog", { name: "Confirm Uninstall" });
    expect(dialog).toHaveTextContent("Uninstalling Kelo Scribo, Kelo Vistro will delete");
    await user.click(within(dialog).getByRole("button", { name: "Uninstall" }));
    await settle();
    expect(within(card("Kelo Scribo")).getByText("Uninstalling...")).toHaveClass("uninstalling-chip");

    for (const id of ["scribo", "vistro"]) {
      emit(engine, "uninstall", { v: 1, type: "app-result", app: id, status: "failed", errorCode: null, installedPath: null });
    }
    expect(within(card("Kelo Scribo")).getByText("Failed")).toHaveClass("uninstalling-chip");
    const alert = screen.getByRole("alert");
    expect(alert).toHaveTextContent("Couldn't remove Kelo Scribo, Kelo Vistro. See the installer log for details.");

    await user.click(within(alert).getByRole("button", { name: "Export logs" }));
    expect(within(alert).getByRole("button", { name: "Collecting logs…" })).toBeDisabled();
    act(() => engine.take("exportLogs").resolve({ v: 1, type: "export-logs-result", path: "/tmp/logs/b.zip", errorCode: null }));
    await settle();
    const saved = within(alert).getByRole("status", { name: "Logs saved to /tmp/logs/b.zip" });
    expect(saved).toHaveTextContent("Log bundle saved");
    await user.click(within(saved).getByRole("button", { name: "Show in folder" }));
    expect(routines.revealInFolder).toHaveBeenLastCalledWith("/tmp/logs/b.zip");

    await user.click(within(alert).getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("names the apps even for a removal code without a text of its own", async () => {
    const { store } = await renderHome([installed("scribo", { displayName: "Kelo Scribo" })]);
    setState(store, { actionError: { code: "EXPORT", apps: ["scribo", "gone"] } });
    expect(screen.getByRole("alert")).toHaveTextContent("Couldn't remove Kelo Scribo, gone.");
    expect(screen.queryByRole("button", { name: "Export logs" })).toBeNull();
  });

  it("offers only Continue Installation while a wizard is paused", async () => {
    const { user } = await renderHome(fourApps());
    await user.click(within(card("Kelo Scribo")).getByRole("button", { name: "Install Kelo Scribo" }));
    await user.click(screen.getByRole("button", { name: "‹ Back to Home" }));
    expect(actionBar()).toEqual(["Continue Installation"]);
    await user.click(screen.getByRole("checkbox", { name: "Kelo Tabulo" }));
    expect(actionBar()).toEqual(["Finish", "Install Selected"]);
  });
});

describe("what is shown is what will happen", () => {
  it("Select All and Update All leave out apps being updated; a selected card with a finished update hides its buttons", async () => {
    const apps = [
      installed("scribo", { displayName: "Kelo Scribo", latestVersion: "7.0", updateAvailable: true }),
      installed("tabulo", { displayName: "Kelo Tabulo" }),
    ];
    const { user, engine } = await renderHome(apps);
    await user.click(within(card("Kelo Scribo")).getByRole("button", { name: "Update Kelo Scribo" }));
    await settle();
    expect(actionBar()).toContain("Update All (disabled)");
    await user.click(screen.getByRole("checkbox", { name: "Select All" }));
    expect(screen.getByRole("checkbox", { name: "Kelo Scribo" })).toHaveAttribute("aria-checked", "false");
    expect(screen.getByRole("checkbox", { name: "Kelo Tabulo" })).toHaveAttribute("aria-checked", "true");
    expect(screen.getByRole("checkbox", { name: "Select All" })).toHaveAttribute("aria-checked", "true");
    await user.click(screen.getByRole("checkbox", { name: "Select All" }));

    emit(engine, "run", { v: 1, type: "app-result", app: "scribo", status: "failed", errorCode: null, installedPath: null });
    await user.click(screen.getByRole("checkbox", { name: "Kelo Scribo" }));
    const buttons = card("Kelo Scribo").querySelector(".app-actions")!;
    expect(buttons).toHaveTextContent("Update again");
    expect(buttons).toHaveStyle({ visibility: "hidden" });
  });

  it("shows an app another engine works on as busy, with its actions and checkbox disabled", async () => {
    await renderHome([installed("scribo", { displayName: "Kelo Scribo", busy: true }), installed("tabulo", { displayName: "Kelo Tabulo" })]);
    const scribo = within(card("Kelo Scribo"));
    expect(scribo.getByText("Working in the background...")).toBeInTheDocument();
    expect(scribo.queryByRole("button")).toBeNull();
    expect(screen.getByRole("checkbox", { name: "Kelo Scribo" })).toBeDisabled();
  });

  it("tells the user when an app cannot be opened, until dismissed", async () => {
    const { user, routines } = await renderHome([installed("scribo", { displayName: "Kelo Scribo" })]);
    routines.openPath.mockResolvedValueOnce(false);
    await user.click(within(card("Kelo Scribo")).getByRole("button", { name: "Open Kelo Scribo" }));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent("Couldn't open Kelo Scribo.");
    await user.click(within(screen.getByRole("alert")).getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
