import { act, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { EngineRecord } from "../../engine/protocol";
import { emit, fourApps, renderHome, settle } from "../test-utils";
import { Milestone, milestoneOf } from "./ProgressAnnouncer";

const liveRegion = () => {
  const region = screen.getAllByRole("status").find((node) => node.getAttribute("aria-live") === "polite");
  if (!region) throw new Error("no polite live region");
  return region;
};

const progress = (app: string, percent: number, indeterminate = false): EngineRecord => ({
  v: 1,
  type: "progress",
  app,
  percent,
  indeterminate,
  detailCode: "DOWNLOADING",
  detailArgs: { downloadedBytes: percent, totalBytes: 100 },
});

describe("progress read out to screen readers", () => {
  it.each([
    [{ percent: 0, indeterminate: false, status: "pending" }, Milestone.None],
    [{ percent: 0, indeterminate: false, stage: "download", status: "pending" }, Milestone.Started],
    [{ percent: 49.9, indeterminate: false, stage: "download" }, Milestone.Started],
    [{ percent: 50, indeterminate: false, stage: "download" }, Milestone.Halfway],
    [{ percent: 100, indeterminate: true, stage: "uninstall" }, Milestone.Started],
    [{ percent: 100, indeterminate: false, status: "failed" }, Milestone.Result],
  ])("%j has reached milestone %d", (entry, milestone) => {
    expect(milestoneOf(entry)).toBe(milestone);
  });

  it("announces the start, the half-way point and the result, not every record", async () => {
    const page = await renderHome(fourApps(), { capabilities: ["skip-terms"] });
    act(() => page.store.actions.beginInstall(["scribo", "tabulo"]));
    act(() => page.engine.take("diskFree").resolve(null));
    await page.user.click(screen.getByRole("button", { name: "Install" }));
    await settle();
    const region = liveRegion();
    expect(region).toHaveTextContent("");

    emit(page.engine, "run", { v: 1, type: "stage", app: "scribo", stage: "download" }, progress("scribo", 0));
    expect(region).toHaveTextContent("Kelo Scribo: Installing...");
    const started = region.firstElementChild;
    emit(page.engine, "run", progress("scribo", 20), progress("scribo", 40));
    expect(region.firstElementChild).toBe(started);
    emit(page.engine, "run", progress("scribo", 60));
    expect(region).toHaveTextContent("Kelo Scribo: 50%");
    emit(page.engine, "run", progress("scribo", 80));
    expect(region).toHaveTextContent("Kelo Scribo: 50%");
    // A step without a percentage, or the next step counting from nought again:
    // the half-way point is not said twice.
    const halfway = region.firstElementChild;
    emit(page.engine, "run", progress("scribo", 90, true));
    emit(page.engine, "run", progress("scribo", 95));
    emit(page.engine, "run", { v: 1, type: "stage", app: "scribo", stage: "install" }, progress("scribo", 10));
    emit(page.engine, "run", progress("scribo", 70));
    expect(region.firstElementChild).toBe(halfway);
    emit(
      page.engine,
      "run",
      { v: 1, type: "app-result", app: "scribo", status: "installed", errorCode: null, installedPath: null },
      { v: 1, type: "stage", app: "tabulo", stage: "download" },
    );
    expect(region).toHaveTextContent("Kelo Scribo: Installed. Kelo Tabulo: Installing...");
  });

  it("announces removals on the home screen by their result", async () => {
    const apps = fourApps().map((app) => ({ ...app, installedVersion: "1.0" }));
    const page = await renderHome(apps);
    act(() => page.store.setState({ dialog: { type: "uninstall", apps: ["vistro"] } }));
    await page.user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Uninstall" }));
    await settle();
    emit(page.engine, "uninstall", { v: 1, type: "stage", app: "vistro", stage: "uninstall" });
    expect(liveRegion()).toHaveTextContent("Kelo Vistro: Uninstalling...");
    emit(page.engine, "uninstall", { v: 1, type: "app-result", app: "vistro", status: "uninstalled", errorCode: null, installedPath: null });
    expect(liveRegion()).toHaveTextContent("Kelo Vistro: Uninstalled");
  });

  describe("inside the host", () => {
    afterEach(() => {
      delete window.__KELO_HOST__;
    });

    it("has the window announce each milestone, each result and the run's outcome, once each", async () => {
      const page = await renderHome(fourApps(), { capabilities: ["skip-terms"] });
      const invoke = vi.fn(async () => null);
      window.__KELO_HOST__ = { invoke, Channel: class {} };
      act(() => page.store.actions.beginInstall(["scribo"]));
      act(() => page.engine.take("diskFree").resolve(null));
      await page.user.click(screen.getByRole("button", { name: "Install" }));
      await settle();
      emit(page.engine, "run", { v: 1, type: "stage", app: "scribo", stage: "download" }, progress("scribo", 0));
      emit(page.engine, "run", progress("scribo", 30), progress("scribo", 70), progress("scribo", 90));
      emit(page.engine, "run", {
        v: 1,
        type: "app-result",
        app: "scribo",
        status: "installed",
        errorCode: null,
        installedPath: null,
      });
      const result = { v: 1, type: "app-result", app: "scribo", status: "installed", errorCode: null, installedPath: null };
      act(() => page.engine.take("run").resolve({ v: 1, type: "done", exitCode: 0, results: [result] }));
      await settle();
      const said = invoke.mock.calls;
      expect(said).toEqual([
        ["announce", { text: "Kelo Scribo: Installing..." }],
        ["announce", { text: "Kelo Scribo: 50%" }],
        ["announce", { text: "Kelo Scribo: Installed" }],
        ["announce", { text: "Installation Success!" }],
      ]);
      expect(liveRegion()).toHaveTextContent("Kelo Scribo: Installed");
    });
  });
});
