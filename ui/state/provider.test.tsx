import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { app, FakeEngine, fakeRoutines, hello } from "./fake-engine";
import { InstallerProvider, useInstaller } from "./provider";
import { createInstallerStore } from "./store";

function Phase() {
  const { phase, catalog, selected, toggleSelect } = useInstaller();
  return (
    <div>
      <p>{`${phase}: ${catalog.length} apps, ${selected.size} selected`}</p>
      <button onClick={() => toggleSelect("scribo")}>Tick</button>
    </div>
  );
}

describe("useInstaller", () => {
  it("fails outside InstallerProvider with its fixed text", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const quiet = (event: ErrorEvent) => event.preventDefault(); // jsdom reports the render error too
    window.addEventListener("error", quiet);
    expect(() => render(<Phase />)).toThrow("useInstaller must be used within InstallerProvider");
    window.removeEventListener("error", quiet);
    vi.restoreAllMocks();
  });

  it("re-renders on every change and keeps the same actions for the life of the store", async () => {
    const engine = new FakeEngine();
    const store = createInstallerStore({ client: engine, routines: fakeRoutines() });
    const seen = new Set<unknown>();
    function Actions() {
      seen.add(useInstaller().start);
      return null;
    }
    render(
      <InstallerProvider store={store}>
        <Phase />
        <Actions />
      </InstallerProvider>,
    );
    expect(screen.getByText("welcome: 0 apps, 0 selected")).toBeInTheDocument();
    await act(async () => engine.take("hello").resolve(hello([app("scribo"), app("tabulo")])));
    expect(screen.getByText("welcome: 2 apps, 0 selected")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Tick" }));
    expect(screen.getByText("welcome: 2 apps, 1 selected")).toBeInTheDocument();
    expect(seen.size).toBe(1);
  });
});
