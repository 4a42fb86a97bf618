// The window's close button during a run: the host asks the page, which asks the user.
import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LOCALE_STORAGE_KEY, loadStartLocale } from "../../i18n";
import type { DialogRecord } from "../../state";
import { app, renderHome, setState } from "../test-utils";

const apps = () => [app("scribo", { displayName: "Kelo Scribo", installedVersion: "1.0" })];

async function askedToClose() {
  const page = await renderHome(apps());
  act(() => page.store.actions.windowCloseRequested());
  return page;
}

afterEach(() => localStorage.removeItem(LOCALE_STORAGE_KEY));

// The file's first render lays out the whole home screen cold: seconds on a busy machine.
describe("closing the window while a run is going", { timeout: 30_000 }, () => {
  it("asks first; keeping the window open changes nothing", async () => {
    const page = await askedToClose();
    const dialog = screen.getByRole("dialog", { name: "Still working on your apps" });
    expect(Array.from(dialog.querySelectorAll(".dlg-desc")).map((p) => p.textContent)).toEqual([
      "If you close the installer now, the work goes on in the background and finishes on its own. Open the installer again to see how it ended.",
    ]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Keep Window Open" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(page.routines.quitApp).not.toHaveBeenCalled();
    expect(page.engine.cancels).toEqual([]);
  });

  it("Escape keeps the window open as well", async () => {
    const page = await askedToClose();
    await page.user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(page.routines.quitApp).not.toHaveBeenCalled();
  });

  it("closing leaves the run to the engine: the page quits and cancels nothing", async () => {
    const page = await askedToClose();
    const close = screen.getByRole("button", { name: "Close and Finish in Background" });
    close.focus();
    await page.user.keyboard("{Enter}");
    expect(page.routines.quitApp).toHaveBeenCalledTimes(1);
    expect(page.engine.cancels).toEqual([]);
  });

  it("asks in Tamil", async () => {
    localStorage.setItem(LOCALE_STORAGE_KEY, "ta");
    await loadStartLocale();
    const page = await askedToClose();
    const dialog = screen.getByRole("dialog", { name: "உங்கள் செயலிகளில் இன்னும் வேலை நடக்கிறது" });
    await page.user.click(within(dialog).getByRole("button", { name: "மூடு, பின்னணியில் முடியட்டும்" }));
    expect(page.routines.quitApp).toHaveBeenCalledTimes(1);
  });

  it("never replaces the out-of-date notice: the window closes at once", async () => {
    const page = await renderHome(apps());
    const retired: DialogRecord = {
      type: "installer-retired",
      retired: { reason: "expired", expiresOn: "2026-09-30", downloadUrl: "https://kelo.example/get" },
    };
    setState(page.store, { dialog: retired });
    act(() => page.store.actions.windowCloseRequested());
    expect(page.routines.quitApp).toHaveBeenCalledTimes(1);
    expect(page.store.getState().dialog).toEqual(retired);
  });
});
