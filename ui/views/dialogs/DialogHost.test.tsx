import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { DialogRecord } from "../../state";
import { app, renderHome, setState } from "../test-utils";

const installed = (id: string, displayName: string) => app(id, { displayName, installedVersion: "1.0" });
const catalog = () => [installed("scribo", "Kelo Scribo"), installed("tabulo", "Kelo Tabulo"), installed("vistro", "Kelo Vistro")];

async function showDialog(dialog: DialogRecord, fields = {}) {
  const page = await renderHome(catalog(), fields);
  setState(page.store, { dialog });
  return page;
}

const retired: DialogRecord = {
  type: "installer-retired",
  retired: { reason: "expired", expiresOn: "2026-09-30", downloadUrl: "https://kelo.example/get" },
};

describe("dialog texts", () => {
  it.each<[string, DialogRecord, object, string, string[]]>([
    [
      "uninstall",
      { type: "uninstall", apps: ["scribo", "tabulo", "gone"] },
      {},
      "Confirm Uninstall",
      [
        "Uninstalling Kelo Scribo, Kelo Tabulo, gone will delete all user preferences and settings specific to them. This action cannot be undone. So, are you sure you want to uninstall the app(s)?",
      ],
    ],
    ["expired installer", retired, {}, "This installer is out of date", [
      "It expired on 2026-09-30, so it can no longer fetch the apps.",
      "Download a current installer to continue.",
    ]],
    [
      "moved download source",
      { type: "installer-retired", retired: { reason: "source-moved", downloadUrl: "https://kelo.example/get" } },
      {},
      "This installer is out of date",
      ["The place it downloads the apps from has moved, so it can no longer fetch them.", "Download a current installer to continue."],
    ],
    [
      "missing components",
      { type: "dependency" },
      { missingFrameworks: ["vclibs", "winappruntime"] },
      "Install required components",
      [
        "The apps you selected need these Microsoft runtime components, which aren't installed on this PC: Visual C++ Libraries, Windows App Runtime. They will be installed first. Continue?",
      ],
    ],
    [
      "inline cancel",
      { type: "cancel-confirm", scope: "inline", app: "scribo" },
      {},
      "Confirm Cancellation",
      ["If you cancel the installation now, you will have to start from the beginning again. Are you sure you want to cancel?"],
    ],
  ])("the %s dialog reads as written", async (_case, dialog, state, title, texts) => {
    const page = await renderHome(catalog());
    setState(page.store, { ...state, dialog });
    const box = screen.getByRole("dialog", { name: title });
    expect(box).toHaveAttribute("aria-modal", "true");
    expect(Array.from(box.querySelectorAll(".dlg-desc")).map((p) => p.textContent)).toEqual(texts);
  });
});

describe("dismissing", () => {
  it.each<[string, DialogRecord]>([
    ["uninstall", { type: "uninstall", apps: ["scribo"] }],
    ["dependency", { type: "dependency" }],
    ["cancel-confirm", { type: "cancel-confirm", scope: "wizard" }],
  ])("Escape, the close button and the overlay close the %s dialog", async (_case, dialog) => {
    const page = await showDialog(dialog);
    await page.user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();

    setState(page.store, { dialog });
    fireEvent.mouseDown(screen.getByRole("dialog"));
    fireEvent.mouseDown(screen.getByRole("dialog").querySelector(".dlg-desc")!);
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    fireEvent.mouseDown(document.querySelector(".overlay")!);
    expect(screen.queryByRole("dialog")).toBeNull();

    setState(page.store, { dialog });
    const close = screen.getByRole("button", { name: "Close" });
    expect(close).toHaveAttribute("title", "Close");
    await page.user.click(close);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(page.engine.cancels).toEqual([]);
  });

  it("the out-of-date notice cannot be dismissed; its button opens the download page", async () => {
    const page = await showDialog(retired);
    const download = screen.getByRole("button", { name: "Get the latest installer" });
    expect(download).toHaveFocus();
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    await page.user.keyboard("{Escape}");
    fireEvent.mouseDown(document.querySelector(".overlay")!);
    await page.user.click(download);
    expect(screen.getByRole("dialog", { name: "This installer is out of date" })).toBeInTheDocument();
    expect(page.routines.openExternal).toHaveBeenCalledWith("https://kelo.example/get");
  });
});

describe("focus", () => {
  it("moves into the dialog, wraps at both ends and returns to the opener", async () => {
    const page = await renderHome(catalog());
    await page.user.click(screen.getByRole("checkbox", { name: "Select All" }));
    const uninstall = within(document.querySelector(".action-bar") as HTMLElement).getByRole("button", { name: "Uninstall" });
    uninstall.focus();
    await page.user.keyboard("{Enter}");
    const dialog = screen.getByRole("dialog", { name: "Confirm Uninstall" });
    const close = within(dialog).getByRole("button", { name: "Close" });
    const cancel = within(dialog).getByRole("button", { name: "Cancel" });
    const confirm = within(dialog).getByRole("button", { name: "Uninstall" });
    // It opens on the safe choice, and is described by its question.
    expect(cancel).toHaveFocus();
    expect(dialog).toHaveAccessibleDescription(/^Uninstalling Kelo Scribo.* will delete .* are you sure/);
    await page.user.keyboard("{Tab}");
    expect(confirm).toHaveFocus();
    await page.user.keyboard("{Tab}");
    expect(close).toHaveFocus();
    await page.user.keyboard("{Shift>}{Tab}{/Shift}");
    expect(confirm).toHaveFocus();
    await page.user.keyboard("{Tab}{Tab}");
    expect(cancel).toHaveFocus();
    await page.user.keyboard("{Escape}");
    expect(uninstall).toHaveFocus();
  });

  it("a dialog that replaces another takes the focus afresh", async () => {
    const page = await showDialog({ type: "uninstall", apps: ["scribo"] });
    expect(screen.getByRole("button", { name: "Cancel" })).toHaveFocus();
    act(() => page.store.setState({ dialog: retired }));
    expect(screen.getByRole("button", { name: "Get the latest installer" })).toHaveFocus();
  });
});
