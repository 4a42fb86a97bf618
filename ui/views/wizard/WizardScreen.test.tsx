import { act, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { AppResultRecord } from "../../engine/protocol";
import { app, emit, fourApps, renderHome, settle } from "../test-utils";

type Page = Awaited<ReturnType<typeof renderHome>>;

async function wizardOn(apps: string[], fields: Parameters<typeof renderHome>[1] = {}, catalog = fourApps()) {
  // The wizard opens only online; a source that goes away afterwards leaves it open.
  const { mode, ...rest } = fields;
  const page = await renderHome(catalog, { capabilities: ["install-dir", "skip-terms", "export-logs"], ...rest });
  act(() => page.store.actions.beginInstall(apps));
  if (mode !== undefined) act(() => page.store.setState({ mode }));
  return page;
}

/** What each step shows: its marker's number (when not ticked), its name and its look. */
const steps = () =>
  Array.from(document.querySelectorAll(".stepper .step")).map((step) => {
    const shown = Array.from(step.children).filter((part) => !part.classList.contains("visually-hidden"));
    const text = shown.map((part) => part.textContent).join("");
    return `${text}${step.classList.contains("active") ? " (active)" : ""}${step.classList.contains("done") ? " (done)" : ""}`;
  });

/** What a screen reader gets for each step: its name and its state, without the marker. */
const spokenSteps = () =>
  within(screen.getByRole("list", { name: "Installation steps" }))
    .getAllByRole("listitem")
    .map((step) => {
      const words = Array.from(step.children).filter((part) => part.getAttribute("aria-hidden") !== "true");
      const current = step.getAttribute("aria-current") === "step" ? " [current]" : "";
      return words.map((part) => part.textContent).join("") + current;
    });

const kv = (label: string) => screen.getByText(label).closest(".kv") as HTMLElement;

async function answerDisk(page: Page, free: number | null, writable = true) {
  act(() => page.engine.take("diskFree").resolve(free === null ? null : { freeBytes: free, writable }));
  await settle();
}

async function startRun(page: Page) {
  await answerDisk(page, 512 * 2 ** 30);
  await page.user.click(screen.getByRole("button", { name: "Install" }));
  await settle();
}

const result = (appId: string, status: AppResultRecord["status"], errorCode: string | null = null): AppResultRecord => ({
  v: 1,
  type: "app-result",
  app: appId,
  status,
  errorCode,
  installedPath: null,
});

describe("step indicator", () => {
  it("numbers four steps with the terms first", async () => {
    await wizardOn(["scribo"], { capabilities: [] });
    expect(screen.getByRole("list", { name: "Installation steps" })).toBeInTheDocument();
    expect(steps()).toEqual(["1Terms & Conditions (active)", "2Installation Location", "3Installation Status", "4Finish"]);
    expect(spokenSteps()).toEqual([
      "Terms & Conditions [current]",
      "Installation Location, not started yet",
      "Installation Status, not started yet",
      "Finish, not started yet",
    ]);
    expect(screen.getByText("Terms & Conditions", { selector: ".step span" }).closest("li")).toHaveAttribute(
      "aria-current",
      "step",
    );
  });

  it("without the terms starts on the destination, which Go back cannot leave", async () => {
    const { user } = await wizardOn(["scribo"]);
    expect(steps()).toEqual(["1Installation Location (active)", "2Installation Status", "3Finish"]);
    await user.click(screen.getByRole("button", { name: "Go back" }));
    expect(screen.getByRole("heading", { name: "Select Installation Location" })).toBeInTheDocument();
  });
});

describe("destination step", () => {
  it("lists the apps, sizes, location and free space", async () => {
    const catalog = [
      app("scribo", { displayName: "Kelo Scribo", sizeBytes: 278_921_216 }),
      app("tabulo", { displayName: "Kelo Tabulo", sizeBytes: 289_406_976, requiredBytes: 1_000_000_000 }),
    ];
    const page = await wizardOn(["scribo", "tabulo", "gone"], { platform: "windows" }, catalog);
    expect(kv("Applications Selected:")).toHaveTextContent("Kelo Scribo, Kelo Tabulo, gone Customise");
    expect(kv("Estimated Download Size:")).toHaveTextContent("542 MB");
    // 278,921,216 × 3.5 + 1,000,000,000 bytes.
    expect(kv("Estimated Space Required:")).toHaveTextContent("1.84 GB");
    expect(kv("Installation Location:")).toHaveTextContent("/Applications Change");
    expect(screen.queryByText("Available on This Drive:")).toBeNull();
    expect(screen.getByRole("button", { name: "Install" })).toBeEnabled();
    await answerDisk(page, 0);
    expect(kv("Available on This Drive:")).toHaveTextContent("—");
  });

  it("warns about too little space and disables Install", async () => {
    const page = await wizardOn(["scribo"], {}, [app("scribo", { sizeBytes: 1000 })]);
    await answerDisk(page, 3499);
    expect(screen.getByRole("alert")).toHaveTextContent(
      "The selected drive does not have sufficient size. Please select a different location.",
    );
    expect(screen.getByRole("button", { name: "Install" })).toBeDisabled();
  });

  it("says when the location cannot be written to and disables Install", async () => {
    const page = await wizardOn(["scribo"], {}, [app("scribo", { sizeBytes: 1000 })]);
    await answerDisk(page, 10 ** 12, false);
    expect(screen.getByRole("alert")).toHaveTextContent(
      "This location can't be written to. Please select a different location.",
    );
    expect(screen.getByRole("button", { name: "Install" })).toBeDisabled();
  });

  it("measures again after a new folder, and offers Reset only away from the default", async () => {
    const page = await wizardOn(["scribo"]);
    await answerDisk(page, 10 ** 12);
    expect(screen.queryByRole("button", { name: "Reset to default" })).toBeNull();
    page.routines.pickInstallDir.mockResolvedValueOnce("/Volumes/Spare");
    await page.user.click(screen.getByRole("button", { name: "Change" }));
    await settle();
    expect(page.engine.take("diskFree").args).toEqual(["/Volumes/Spare"]);
    await page.user.click(screen.getByRole("button", { name: "Reset to default" }));
    expect(page.engine.take("diskFree").args).toEqual(["/Applications"]);
    expect(kv("Installation Location:")).toHaveTextContent("/Applications Change");
  });

  it.each([
    ["offline, without the download size", { mode: "offline" }, [app("scribo")], "Estimated Download Size:", false],
    ["without the folder capability, with the fixed note", { capabilities: ["skip-terms"] }, [app("scribo")], "Fixed (App Store)", true],
    ["for an App Store app, with the fixed note", {}, [app("scribo", { installedVersion: "1", source: "appstore" })], "Fixed (App Store)", true],
  ])("shows the step %s", async (_case, fields, catalog, text, present) => {
    await wizardOn(["scribo"], fields, catalog);
    expect(screen.queryByText(text) !== null).toBe(present);
    expect(screen.getByText("Estimated Space Required:")).toBeInTheDocument();
    if (text === "Fixed (App Store)") {
      expect(screen.getByText(text)).toHaveAttribute(
        "title",
        "App Store apps always install to /Applications and can't be relocated.",
      );
      expect(screen.queryByRole("button", { name: "Change" })).toBeNull();
    }
  });

  it("asks for the free space each time the step is shown", async () => {
    const page = await wizardOn(["scribo"], { capabilities: ["install-dir"] });
    act(() => page.store.actions.setAgreed(true));
    expect(page.engine.count("diskFree")).toBe(0);
    await page.user.click(screen.getByRole("button", { name: "Continue" }));
    await page.user.click(screen.getByRole("button", { name: "Go back" }));
    await page.user.click(screen.getByRole("button", { name: "Continue" }));
    expect(page.engine.count("diskFree")).toBe(2);
  });
});

describe("installation step", () => {
  it("shows each app's row from waiting to its result", async () => {
    const page = await wizardOn(["scribo", "tabulo", "vistro", "pagino"], { platform: "windows" });
    await startRun(page);
    const row = (name: string) => within(screen.getByText(name, { selector: ".app-name" }).closest(".install-row") as HTMLElement);
    expect(row("Kelo Scribo").getByText("Waiting...")).toBeInTheDocument();
    expect(row("Kelo Scribo").getByText("v6.0")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Continue" })).toBeDisabled();

    emit(page.engine, "run", { v: 1, type: "stage", app: "scribo", stage: "download" });
    expect(row("Kelo Scribo").getByText("Installing...")).toBeInTheDocument();
    emit(page.engine, "run", {
      v: 1, type: "progress", app: "scribo", percent: 40, indeterminate: false,
      detailCode: "DOWNLOADING", detailArgs: { downloadedBytes: 268_435_456, totalBytes: 536_870_912 },
    });
    expect(row("Kelo Scribo").getByText("256 MB of 512 MB")).toBeInTheDocument();
    expect(row("Kelo Scribo").getByText("40%")).toBeInTheDocument();
    emit(page.engine, "run", { v: 1, type: "progress", app: "tabulo", percent: 0, indeterminate: true, detailCode: "NEW_THING" });
    expect(row("Kelo Tabulo").getByText("Installing...")).toBeInTheDocument();
    expect(row("Kelo Tabulo").queryByText("0%")).toBeNull();

    emit(page.engine, "run", result("scribo", "failed", "INSTALL_FAILED"), result("tabulo", "failed", "DISK_SPACE"));
    expect(row("Kelo Scribo").getByText("Failed")).toHaveClass("failed-tag");
    expect(row("Kelo Scribo").queryByText(/—/)).toBeNull();
    expect(row("Kelo Scribo").getByRole("progressbar").firstElementChild).toHaveClass("failed");
    expect(row("Kelo Tabulo").getByText("— There isn't enough free disk space.", { exact: false })).toHaveClass("status-reason");
    emit(page.engine, "run", result("vistro", "failed", "MOON_PHASE"), result("pagino", "cancelled", "CANCELLED"));
    // Every app has its result: the finish step waits for the run's final record.
    expect(screen.getByText("Finishing up...")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Done" })).toBeDisabled();
  });

  it("asks before cancelling or going back, and hides the cancel link once cancelled", async () => {
    const page = await wizardOn(["scribo"]);
    await startRun(page);
    await page.user.click(screen.getByRole("button", { name: "Go back" }));
    const dialog = screen.getByRole("dialog", { name: "Confirm Cancellation" });
    await page.user.click(within(dialog).getByRole("button", { name: "Continue Installation" }));
    await page.user.click(screen.getByRole("button", { name: "Cancel Installation" }));
    await page.user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Cancel Installation" }));
    expect(screen.queryByRole("button", { name: "Cancel Installation" })).toBeNull();
    expect(page.engine.cancels).toEqual([undefined]);
  });
});

describe("finish step", () => {
  async function finishWith(results: AppResultRecord[], cancel = false) {
    const page = await wizardOn(results.map((r) => r.app));
    await startRun(page);
    if (cancel) {
      await page.user.click(screen.getByRole("button", { name: "Cancel Installation" }));
      await page.user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Cancel Installation" }));
    }
    const run = page.engine.take("run");
    act(() => {
      for (const r of results) run.emit(r);
      run.resolve({ v: 1, type: "done", exitCode: 0, results });
    });
    await settle();
    return page;
  }

  it("celebrates a clean run without a summary line or log export", async () => {
    const page = await finishWith([result("scribo", "installed"), result("tabulo", "skipped")]);
    expect(screen.getByText("Installation Success!")).toBeInTheDocument();
    expect(document.querySelector(".finish-check")).not.toHaveClass("fail");
    expect(screen.queryByText(/•/)).toBeNull();
    expect(screen.queryByRole("button", { name: "Export logs" })).toBeNull();
    expect(screen.getByText("Installed in /Applications")).toBeInTheDocument();
    expect(steps()).toEqual(["Installation Location (done)", "Installation Status (done)", "Finish (done)"]);
    expect(spokenSteps()).toEqual([
      "Installation Location, completed",
      "Installation Status, completed",
      "Finish, completed",
    ]);
    await page.user.click(screen.getByRole("button", { name: "Done" }));
    expect(screen.getByRole("checkbox", { name: "Select All" })).toBeInTheDocument();
  });

  it("lists failures with their reasons, the summary line and the log export", async () => {
    await finishWith([
      result("scribo", "installed"),
      result("tabulo", "failed", "DISK_SPACE"),
      result("vistro", "failed", "MOON_PHASE"),
      result("pagino", "cancelled", "CANCELLED"),
    ]);
    expect(screen.getByText("Some apps were not installed")).toBeInTheDocument();
    expect(screen.getByText("1 Installed • 2 Failed • 1 Cancelled")).toBeInTheDocument();
    const items = within(screen.getByRole("list", { name: "" })).getAllByRole("listitem");
    expect(items.map((item) => item.textContent)).toEqual([
      "Kelo Scribov6.0 Installed",
      "Kelo Tabulov11.0 FailedThere isn't enough free disk space.",
      "Kelo Vistrov5.0 FailedSomething went wrong.",
      "Kelo Paginov2.3 Cancelled",
    ]);
    expect(screen.getByRole("button", { name: "Export logs" })).toHaveClass("btn");
  });

  it.each([
    ["one failure of one", [result("scribo", "failed")], false, "No apps were installed", "fail", null, true],
    [
      "the user's cancel",
      [result("scribo", "installed"), result("tabulo", "cancelled")],
      true,
      "Installation Cancelled",
      "stopped",
      "1 Installed • 1 Cancelled",
      false,
    ],
    [
      "a cancel too late to stop any app",
      [result("scribo", "installed"), result("tabulo", "installed")],
      true,
      "Installation Success!",
      null,
      null,
      false,
    ],
  ] as const)("shows %s as it was", async (_case, results, cancel, title, mark, line, exportOffered) => {
    await finishWith([...results], cancel);
    expect(screen.getByText(title)).toBeInTheDocument();
    const check = document.querySelector(".finish-check")!;
    expect(check.className).toBe(mark ? `finish-check ${mark}` : "finish-check");
    if (line) expect(screen.getByText(line)).toBeInTheDocument();
    else expect(screen.queryByText(/Installed •|• Failed|^\d+ Failed$/)).toBeNull();
    expect(screen.queryByRole("button", { name: "Export logs" }) !== null).toBe(exportOffered);
    // Where the apps went, once any was installed.
    expect(screen.queryByText("Installed in /Applications") !== null).toBe(results.some((r) => r.status === "installed"));
    expect(screen.queryByRole("button", { name: "Try again" }) !== null).toBe(mark !== null);
    // No green tick on the installation or finish step of a run that did not succeed.
    const ticked = mark === null;
    expect(steps()).toEqual([
      "Installation Location (done)",
      `Installation Status${ticked ? " (done)" : ""}`,
      ticked ? "Finish (done)" : "3Finish (active)",
    ]);
    if (mark) {
      expect(spokenSteps()[1]).toBe(`Installation Status, ${mark === "fail" ? "Failed" : "Cancelled"}`);
      expect(spokenSteps()[2]).toBe("Finish [current]");
      const installation = document.querySelectorAll(".stepper .step")[1]!;
      expect(installation).toHaveClass(mark === "fail" ? "failed" : "stopped");
    }
  });

  it("Try again runs just the failed and cancelled apps again, in the same place, without the terms", async () => {
    const page = await finishWith([result("scribo", "installed"), result("tabulo", "failed", "DOWNLOAD_FAILED")]);
    await page.user.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(page.engine.take("run").args).toEqual([{ action: "install", apps: ["tabulo"], installDir: "/Applications" }]);
    expect(screen.getByRole("heading", { name: "Installation" })).toBeInTheDocument();
    expect(screen.queryByRole("checkbox", { name: /agree/ })).toBeNull();
  });
});
