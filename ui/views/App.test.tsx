import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { createInstallerStore } from "../state";
import { FakeEngine, fakeRoutines, hello } from "../state/fake-engine";
import { App, suppressContextMenu } from "./App";
import { app, renderWith, settle } from "./test-utils";

function welcome() {
  const engine = new FakeEngine();
  const routines = fakeRoutines();
  const store = createInstallerStore({ client: engine, routines });
  return { engine, routines, store, ...renderWith(store, routines) };
}

const listItems = () => Array.from(document.querySelectorAll(".welcome-app-list > li"));

describe("page entry", () => {
  beforeAll(() => suppressContextMenu(document));

  it("mounts the providers around the window, starting on the welcome screen", () => {
    render(<App />);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Welcome to\nKelo Office Desktop Apps");
    expect(document.querySelector(".app-window")).toHaveClass("bleed");
    expect(document.documentElement).toHaveAttribute("data-theme", "light");
  });

  it.each([
    ["a button", true, () => screen.getByRole("button", { name: "Start" })],
    ["text", true, () => screen.getByText("Apps included in Kelo Office:")],
    ["a text field", false, () => document.body.appendChild(document.createElement("input"))],
    ["a textarea", false, () => document.body.appendChild(document.createElement("textarea"))],
    ["an editable element", false, () => {
      const div = document.body.appendChild(document.createElement("div"));
      div.setAttribute("contenteditable", "true");
      return div.appendChild(document.createElement("span"));
    }],
  ])("a right-click on %s is kept from the browser's menu: %s", (_case, suppressed, target) => {
    welcome();
    expect(fireEvent.contextMenu(target())).toBe(!suppressed);
  });
});

describe("welcome screen", () => {
  it("shows four placeholders until the catalogue arrives, then the short names", async () => {
    const { engine } = welcome();
    expect(listItems()).toHaveLength(4);
    expect(listItems().every((li) => li.getAttribute("aria-hidden") === "true")).toBe(true);
    expect(screen.getByRole("button", { name: "Start" })).toBeEnabled();
    act(() => engine.take("hello").resolve(hello([app("scribo", { displayName: "Kelo Scribo" })])));
    await settle();
    expect(listItems()).toHaveLength(1);
    expect(within(screen.getByRole("list")).getByRole("listitem")).toHaveTextContent("Scribo");
  });

  it("opens a retirement notice over the welcome screen as the catalogue arrives", async () => {
    const { engine } = welcome();
    const retired = { reason: "expired", expiresOn: "2026-01-01", downloadUrl: "https://kelo.example/get" };
    act(() => engine.take("hello").resolve(hello([app("scribo")], { installerRetired: retired })));
    await settle();
    expect(screen.getByRole("dialog", { name: "This installer is out of date" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Start" })).toBeInTheDocument();
  });
});

describe("loading screen", () => {
  it("stands in for the home screen when Start comes before the catalogue", async () => {
    const { engine, user } = welcome();
    await user.click(screen.getByRole("button", { name: "Start" }));
    const skeleton = screen.getByRole("status", { name: "Loading" });
    expect(skeleton).toHaveAttribute("aria-busy", "true");
    expect(document.querySelector(".app-window")).not.toHaveClass("bleed");
    act(() => engine.take("hello").resolve(hello([app("scribo", { displayName: "Kelo Scribo" })])));
    await settle();
    expect(screen.getByRole("checkbox", { name: "Kelo Scribo" })).toBeInTheDocument();
  });

  it("says the list is not coming, then shows the engine's reason with Try again and Export logs", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    const { engine, user, routines } = welcome();
    const reason = "state file /x/state.json is not valid JSON; it is kept as it is: repair or remove it to go on";
    act(() => engine.take("hello").reject(new Error(reason)));
    await settle();
    expect(consoleError).toHaveBeenCalledWith("catalog prefetch failed:", expect.any(Error));
    // The welcome list stops waiting.
    expect(document.querySelector(".welcome-app-list .skeleton")).toBeNull();
    expect(screen.getByText("The apps couldn't be loaded.")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Start" }));
    act(() => engine.take("hello").reject(new Error(reason)));
    await settle();
    const alert = screen.getByRole("alert");
    expect(alert).toHaveTextContent("The apps couldn't be loaded.");
    expect(alert).toHaveTextContent("Check your internet connection, then press Try again.");
    // The engine's own words are there for whoever helps, behind Details, never the message.
    const details = within(alert).getByText("Details").closest("details")!;
    expect(details).not.toHaveAttribute("open");
    expect(within(details).getByText(reason).tagName).toBe("CODE");
    // The brand and the language choice stay.
    expect(screen.getByText("Kelo")).toBeInTheDocument();
    expect(screen.getByRole("radiogroup", { name: "Language" })).toBeInTheDocument();

    await user.click(within(alert).getByRole("button", { name: "Export logs" }));
    act(() => engine.take("exportLogs").resolve({ v: 1, type: "export-logs-result", path: "/tmp/logs.zip", errorCode: null }));
    await settle();
    expect(within(screen.getByRole("alert")).getByRole("status", { name: "Logs saved to /tmp/logs.zip" })).toBeInTheDocument();
    expect(routines.revealInFolder).toHaveBeenCalledWith("/tmp/logs.zip");

    await user.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByRole("status", { name: "Loading" })).toBeInTheDocument();
    act(() => engine.take("hello").resolve(hello([app("scribo", { displayName: "Kelo Scribo" })])));
    await settle();
    expect(screen.getByRole("checkbox", { name: "Kelo Scribo" })).toBeInTheDocument();
    consoleError.mockRestore();
  });
});
