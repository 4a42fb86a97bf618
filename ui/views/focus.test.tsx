// Where the keyboard focus lands when the screen changes and when a dialog
// closes: on the new screen's main heading or the dialog's opener, never on
// the page's body.
import { act, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { createInstallerStore } from "../state";
import { FakeEngine, fakeRoutines, hello, result } from "../state/fake-engine";
import { app, fourApps, renderHome, renderWith, settle } from "./test-utils";

type Page = Awaited<ReturnType<typeof renderHome>>;

function welcome() {
  const engine = new FakeEngine();
  const routines = fakeRoutines();
  const store = createInstallerStore({ client: engine, routines });
  return { engine, store, ...renderWith(store, routines) };
}

/** Presses a button from the keyboard, as a keyboard user does. */
async function press(page: { user: Page["user"] }, name: string, within_: HTMLElement = document.body) {
  within(within_).getByRole("button", { name }).focus();
  await page.user.keyboard("{Enter}");
  await settle();
}

function expectFocusOn(heading: string, level: number) {
  expect(document.activeElement).not.toBe(document.body);
  expect(screen.getByRole("heading", { name: heading, level })).toHaveFocus();
  expect(document.activeElement).toHaveAttribute("tabindex", "-1");
}

async function answerDisk(page: Page) {
  act(() => page.engine.take("diskFree").resolve({ freeBytes: 512 * 2 ** 30, writable: true }));
  await settle();
}

describe("focus after a screen change", () => {
  it("Start leads to the home screen's heading, the suite's name", async () => {
    const page = welcome();
    expect(screen.getByRole("heading", { level: 1 })).not.toHaveFocus();
    act(() => page.engine.take("hello").resolve(hello([app("scribo", { displayName: "Kelo Scribo" })])));
    await settle();
    await press(page, "Start");
    expectFocusOn("Kelo Office", 1);
  });

  it("an early Start focuses the loading placeholder, then the home screen's heading", async () => {
    const page = welcome();
    await press(page, "Start");
    expect(screen.getByRole("status", { name: "Loading" })).toHaveFocus();
    act(() => page.engine.take("hello").resolve(hello([app("scribo", { displayName: "Kelo Scribo" })])));
    await settle();
    expectFocusOn("Kelo Office", 1);
  });

  it("Install, Continue, Go back, Install and Done each focus the new step's heading", async () => {
    const page = await renderHome(fourApps());
    await press(page, "Install All");
    expectFocusOn("Terms & Conditions", 2);
    await page.user.click(screen.getByRole("checkbox", { name: "I have read and agree to the Terms and Conditions." }));
    await press(page, "Continue");
    expectFocusOn("Select Installation Location", 2);
    await press(page, "Go back");
    expectFocusOn("Terms & Conditions", 2);
    await press(page, "Continue");
    await answerDisk(page);
    await press(page, "Install");
    expectFocusOn("Installation", 2);

    const run = page.engine.take("run");
    const results = ["scribo", "tabulo", "vistro", "pagino"].map((id) => result(id, "installed"));
    act(() => {
      for (const r of results) run.emit(r);
    });
    await settle();
    expectFocusOn("Finishing up...", 2);
    act(() => run.resolve({ v: 1, type: "done", exitCode: 0, results }));
    await settle();
    expectFocusOn("Installation Success!", 2);
    await press(page, "Done");
    expectFocusOn("Kelo Office", 1);
  });
});

describe("focus after a dialog closes", () => {
  async function installing() {
    const page = await renderHome(fourApps(), { capabilities: ["skip-terms"] });
    await press(page, "Install All");
    await answerDisk(page);
    await press(page, "Install");
    return page;
  }

  it("returns to the opener while it is still there", async () => {
    const page = await installing();
    await press(page, "Cancel Installation");
    const dialog = screen.getByRole("dialog", { name: "Confirm Cancellation" });
    expect(within(dialog).getByRole("button", { name: "Continue Installation" })).toHaveFocus();
    await press(page, "Continue Installation", dialog);
    expect(screen.getByRole("button", { name: "Cancel Installation" })).toHaveFocus();
  });

  it.each([
    ["Go back (the screen changes)", "Go back", "Select Installation Location", 2],
    ["Back to Home (the screen changes)", "‹ Back to Home", "Kelo Office", 1],
    ["Cancel Installation (the link goes away)", "Cancel Installation", "Installation", 2],
  ])("goes to the screen's heading when the opener is gone: %s", async (_case, opener, heading, level) => {
    const page = await installing();
    await press(page, opener);
    await press(page, "Cancel Installation", screen.getByRole("dialog", { name: "Confirm Cancellation" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expectFocusOn(heading, level);
  });
});
