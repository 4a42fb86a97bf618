import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { act } from "react";
import { renderHome, setState } from "../test-utils";
import { Checkbox } from "./Checkbox";
import { LogExportControl } from "./LogExportControl";
import { PathText } from "./PathText";
import { ProgressBar } from "./ProgressBar";

describe("progress bar", () => {
  it.each([
    [{ percent: 33.6 }, "34", "33.6%", "progress-fill"],
    [{ percent: 40, indeterminate: true }, null, "40%", "progress-fill indeterminate"],
    [{ percent: 100, failed: true }, "100", "100%", "progress-fill failed"],
  ])("%j", (props, valueNow, width, fillClass) => {
    render(<ProgressBar label="Kelo Scribo" {...props} />);
    const bar = screen.getByRole("progressbar", { name: "Kelo Scribo" });
    expect(bar.getAttribute("aria-valuenow")).toBe(valueNow);
    expect(bar).toHaveAttribute("aria-valuemin", "0");
    expect(bar).toHaveAttribute("aria-valuemax", "100");
    const fill = bar.firstElementChild as HTMLElement;
    expect(fill.className).toBe(fillClass);
    expect(fill.style.width).toBe(width);
  });
});

describe("path text", () => {
  it.each([
    ["/Users/you/Desktop/logs.zip", "/Users/you/Desktop/logs.zip", 4],
    ["C:\\Logs\\", "C:\\Logs\\", 1],
    ["logs.zip", "logs.zip", 0],
  ])("%s may wrap after its separators only", (path, text, breaks) => {
    const { container } = render(<PathText path={path} />);
    expect(container.textContent).toBe(text);
    expect(container.querySelectorAll("wbr")).toHaveLength(breaks);
    if (breaks > 0) expect(container.querySelector("wbr")!.previousSibling?.textContent).toMatch(/^[\\/]$/);
  });
});

describe("checkbox", () => {
  it("a disabled one does nothing and says so", async () => {
    const onChange = vi.fn();
    render(<Checkbox state="indeterminate" label="Select All" onChange={onChange} disabled />);
    const box = screen.getByRole("checkbox", { name: "Select All" });
    expect(box).toHaveAttribute("aria-checked", "mixed");
    expect(box).toHaveAttribute("aria-disabled", "true");
    expect(box.style.cursor).toBe("not-allowed");
    await userEvent.click(box);
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe("log export control", () => {
  it("renders nothing without the engine's export capability", async () => {
    const { container } = await renderHome([], {}, <LogExportControl />);
    expect(container).toBeEmptyDOMElement();
  });

  it("offers a retry after a failed export and cannot be pressed while one runs", async () => {
    const { user, engine, store } = await renderHome([], { capabilities: ["export-logs"] }, <LogExportControl className="btn" />);
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    await user.click(screen.getByRole("button", { name: "Export logs" }));
    await user.click(screen.getByRole("button", { name: "Collecting logs…" }));
    expect(engine.count("exportLogs")).toBe(1);
    await act(async () => engine.take("exportLogs").resolve({ v: 1, type: "export-logs-result", path: null, errorCode: "FILESYSTEM_ERROR" }));
    expect(screen.getByRole("button", { name: "Retry export" })).toHaveClass("btn");
    expect(consoleError).toHaveBeenCalledWith("log export failed:", "FILESYSTEM_ERROR");
    consoleError.mockRestore();
    setState(store, { logExport: { status: "done", path: "C:\\Users\\you\\logs.zip" } });
    expect(screen.getByRole("status")).toHaveTextContent("Log bundle savedC:\\Users\\you\\logs.zip");
  });
});
