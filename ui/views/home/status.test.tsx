// What the home screen says about the release source, failures on the cards,
// checks that found nothing, downloads over time and runs going on elsewhere.
import { act, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ProgressRecord } from "../../engine/protocol";
import { done, hello, result } from "../../state/fake-engine";
import { app, emit, renderHome, settle } from "../test-utils";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const MIB = 1024 * 1024;
const card = (name: string) => screen.getByRole("checkbox", { name }).closest(".app-card") as HTMLElement;
const installed = (id: string, fields = {}) =>
  app(id, { displayName: `Kelo ${id[0]!.toUpperCase()}${id.slice(1)}`, installedVersion: "1.0", installedPath: `/apps/${id}`, ...fields });
const fresh = (id: string) => app(id, { displayName: `Kelo ${id[0]!.toUpperCase()}${id.slice(1)}` });

describe("offline", () => {
  it("says so in one line with when it was last checked, refuses Install, and Try again clears it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { engine, user } = await renderHome([fresh("scribo"), installed("tabulo")], {
      mode: "offline",
      checkedAt: "2027-01-04T09:30:00Z",
      sourceError: "NETWORK_UNAVAILABLE",
    });
    const line = document.querySelector(".offline-notice") as HTMLElement;
    expect(line).toHaveAttribute("role", "status");
    expect(line).toHaveTextContent(/^Offline: the download server can't be reached\. Last checked .*2027.*\.Try again$/);
    await user.click(screen.getByRole("button", { name: "Install All" }));
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Nothing can be installed or updated while the download server can't be reached. Check your connection, then press Try again.",
    );
    expect(screen.queryByText("Terms & Conditions")).toBeNull();

    await user.click(within(line).getByRole("button", { name: "Try again" }));
    expect(within(line).getByRole("button", { name: "Checking..." })).toBeDisabled();
    act(() => engine.take("hello").resolve(hello([fresh("scribo"), installed("tabulo")], { checkedAt: "2027-01-04T10:00:00Z" })));
    await settle();
    expect(screen.queryByText(/Offline:/)).toBeNull();
    // Online again: the check the kept catalogue could not make is on its way.
    expect(screen.getByRole("button", { name: "Checking for updates..." })).toBeInTheDocument();
    expect(engine.count("checkUpdates")).toBe(1);
  });

  it("gives the refusal's own reason when the source answered with something refused", async () => {
    await renderHome([fresh("scribo")], { mode: "offline", sourceError: "SIGNATURE_FAILED" });
    expect(document.querySelector(".offline-notice")).toHaveTextContent(
      "The download server's answer was refused. The download isn't correctly signed, so it wasn't installed.Try again",
    );
  });
});

describe("a failed update on its card", () => {
  it("shows the code's text and offers Export logs beside Update again", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { engine, user } = await renderHome([installed("scribo", { updateAvailable: true, latestVersion: "2.0" })], {
      capabilities: ["export-logs"],
    });
    await user.click(screen.getByRole("button", { name: "Update Kelo Scribo" }));
    await settle();
    emit(engine, "run", result("scribo", "failed", "SIGNATURE_FAILED"));
    engine.take("run").resolve(done([result("scribo", "failed", "SIGNATURE_FAILED")], { exitCode: 1 }));
    await settle();
    act(() => engine.take("hello").resolve(hello([installed("scribo", { updateAvailable: true, latestVersion: "2.0" })])));
    await settle();
    const scribo = within(card("Kelo Scribo"));
    expect(scribo.getByRole("alert")).toHaveTextContent("The download isn't correctly signed, so it wasn't installed.");
    expect(scribo.getByRole("button", { name: "Update again: Kelo Scribo" })).toBeInTheDocument();
    await user.click(scribo.getByRole("button", { name: "Export logs" }));
    expect(engine.count("exportLogs")).toBe(1);
  });

  it("without a code of its own says that the update failed", async () => {
    const { engine, user } = await renderHome([installed("scribo", { updateAvailable: true })]);
    await user.click(screen.getByRole("button", { name: "Update Kelo Scribo" }));
    await settle();
    emit(engine, "run", result("scribo", "failed", "INSTALL_FAILED"));
    expect(within(card("Kelo Scribo")).getByRole("alert")).toHaveTextContent(
      "The update failed. See the installer log for details.",
    );
  });
});

describe("checks the user asked for", () => {
  it.each([
    ["the link", async (user: ReturnType<typeof import("@testing-library/user-event").default.setup>) => {
      await user.click(screen.getByRole("button", { name: "Check for updates" }));
    }],
    ["an app's menu", async (user: ReturnType<typeof import("@testing-library/user-event").default.setup>) => {
      await user.click(within(card("Kelo Scribo")).getByRole("button", { name: "More options for Kelo Scribo" }));
      await user.click(screen.getByRole("menuitem", { name: "Check for Updates" }));
    }],
  ])("from %s say when nothing was found", async (_from, ask) => {
    const { engine, user } = await renderHome([installed("scribo")]);
    await ask(user);
    act(() => engine.take("checkUpdates").resolve({ v: 1, type: "update-check-result", apps: [] }));
    await settle();
    expect(document.querySelector(".alert-info")).toHaveTextContent("All apps are up to date.");
    await user.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByText("All apps are up to date.")).toBeNull();
  });

  it("say when the check failed, with Export logs", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { engine, user } = await renderHome([installed("scribo")], { capabilities: ["export-logs"] });
    await user.click(screen.getByRole("button", { name: "Check for updates" }));
    act(() => engine.take("checkUpdates").reject(new Error("Couldn't connect to server (http://127.0.0.1:1/roots/2.json)")));
    await settle();
    const alert = screen.getByRole("alert");
    expect(alert).toHaveTextContent("Couldn't check for updates. Check your connection and try again.");
    expect(alert).not.toHaveTextContent("127.0.0.1");
    expect(within(alert).getByRole("button", { name: "Export logs" })).toBeInTheDocument();
  });
});

describe("a download over time on a card", () => {
  const downloading = (downloadedBytes: number, detailCode = "DOWNLOADING"): ProgressRecord => ({
    v: 1,
    type: "progress",
    app: "scribo",
    percent: (downloadedBytes / (64 * MIB)) * 80,
    indeterminate: false,
    detailCode,
    detailArgs: { downloadedBytes, totalBytes: 64 * MIB },
  });

  it("shows speed and time left, then waits for the server with what arrived, then says a start from zero", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { engine, user } = await renderHome([installed("scribo", { updateAvailable: true })]);
    await user.click(screen.getByRole("button", { name: "Update Kelo Scribo" }));
    await settle();
    const status = () => card("Kelo Scribo").querySelector(".inline-status")!.textContent;
    for (let second = 0; second <= 4; second++) {
      emit(engine, "run", downloading(second * 2 * MIB));
      if (second < 4) act(() => vi.advanceTimersByTime(1000));
    }
    expect(status()).toBe("8 MB of 64 MB · 2.0 MB/s · about 30 s left");
    // Nothing for five seconds: the clock alone turns it into a wait.
    act(() => vi.advanceTimersByTime(5000));
    expect(status()).toBe("Waiting for the server... 8 MB of 64 MB received");
    emit(engine, "run", { ...downloading(8 * MIB, "RETRYING_DOWNLOAD"), indeterminate: true });
    expect(status()).toBe("Retrying download... 8 MB of 64 MB received");
    // The retry kept nothing: the bar goes back, and the card says why.
    emit(engine, "run", downloading(0, "RETRYING_DOWNLOAD"));
    expect(status()).toBe("Starting the download again from the beginning...");
    emit(engine, "run", downloading(MIB));
    expect(status()).toBe("Starting the download again from the beginning... 1 MB of 64 MB");
  });
});

describe("a run of another engine", () => {
  it("shows its apps busy with their progress and leaves them out of Install All", async () => {
    const apps = [fresh("scribo"), fresh("tabulo"), fresh("vistro")];
    const { store, user } = await renderHome(apps, {
      activeRun: {
        action: "install",
        apps: [
          { id: "scribo", status: "working", percent: 40, detailCode: "DOWNLOADING", downloadedBytes: 200 * MIB, totalBytes: 512 * MIB },
          { id: "tabulo", status: "pending" },
        ],
      },
    });
    const scribo = within(card("Kelo Scribo"));
    expect(scribo.getByText("Working in the background...")).toBeInTheDocument();
    expect(scribo.getByRole("progressbar", { name: "Kelo Scribo" })).toHaveAttribute("aria-valuenow", "40");
    expect(scribo.getByText("200 MB of 512 MB")).toBeInTheDocument();
    expect(within(card("Kelo Tabulo")).getByText("Waiting...")).toBeInTheDocument();
    expect(screen.getByRole("checkbox", { name: "Kelo Tabulo" })).toHaveAttribute("aria-disabled", "true");
    await user.click(screen.getByRole("button", { name: "Install All" }));
    // Only Vistro goes into the wizard.
    expect(store.getState().wizard?.apps).toEqual(["vistro"]);
  });
});
