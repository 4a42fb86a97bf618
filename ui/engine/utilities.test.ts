import { afterEach, describe, expect, it, vi } from "vitest";
import type { KeloHostBridge } from "./bridge";
import { folderOf, openExternal, openPath, pickInstallDir, quitApp, revealInFolder } from "./utilities";

function installHost(invoke: KeloHostBridge["invoke"]) {
  const spy = vi.fn(invoke);
  window.__KELO_HOST__ = Object.freeze({ invoke: spy, Channel: class {} });
  return spy;
}

afterEach(() => {
  delete window.__KELO_HOST__;
  vi.restoreAllMocks();
});

describe("folderOf", () => {
  it.each([
    ["C:\\Users\\you\\Desktop\\logs.zip", "C:\\Users\\you\\Desktop"],
    ["/Users/you/Desktop/logs.zip", "/Users/you/Desktop"],
    ["C:\\mixed/parts\\file.txt", "C:\\mixed/parts"],
    ["logs.zip", "logs.zip"],
    ["/logs.zip", "/logs.zip"],
    ["\\logs.zip", "\\logs.zip"],
  ])("%s is in %s", (path, folder) => {
    expect(folderOf(path)).toBe(folder);
  });
});

describe("utility routines without the host", () => {
  it("opens addresses in a new browser window and mocks the rest on the console", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    await openExternal("https://example.com/help");
    await revealInFolder("/Users/you/Desktop/logs.zip");
    await quitApp();
    expect(open).toHaveBeenCalledWith("https://example.com/help", "_blank", "noopener,noreferrer");
    expect(log.mock.calls).toEqual([
      ["openApp (browser mock): would launch", "/Users/you/Desktop"],
      ["quitApp (browser mock): would close the installer"],
    ]);
    await expect(pickInstallDir("/Applications")).resolves.toBeNull();
  });

  it.each(["javascript:alert(1)", "file:///etc/passwd", "ms-settings:privacy", "not an address", ""])(
    "refuses to open %s",
    async (address) => {
      const open = vi.spyOn(window, "open").mockReturnValue(null);
      const error = vi.spyOn(console, "error").mockImplementation(() => {});
      await openExternal(address);
      expect(open).not.toHaveBeenCalled();
      expect(error.mock.calls[0]?.[0]).toBe("openExternal failed:");
    },
  );
});

describe("utility routines inside the host", () => {
  it("calls the host's commands with named arguments", async () => {
    const invoke = installHost(async () => null);
    await openExternal("mailto:help@example.com");
    await openPath("C:\\Apps\\Scribo.exe");
    await revealInFolder("C:\\Users\\you\\logs.zip");
    await quitApp();
    expect(invoke.mock.calls).toEqual([
      ["opener:open", { url: "mailto:help@example.com" }],
      ["open_app", { path: "C:\\Apps\\Scribo.exe" }],
      ["open_app", { path: "C:\\Users\\you" }],
      ["quit_app", {}],
    ]);
  });

  it.each([
    [() => openExternal("https://example.com"), "openExternal failed:", false],
    [() => openPath("/Applications/scribo.app"), "openApp failed:", false],
    [() => quitApp(), "quitApp failed:", undefined],
  ])("writes its failure line to the console instead of failing (%#)", async (call, line, outcome) => {
    installHost(() => Promise.reject("failed to open app at /x: denied"));
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(call()).resolves.toBe(outcome);
    expect(error).toHaveBeenCalledWith(line, "failed to open app at /x: denied");
  });

  it("tells its caller that an address or path was handed over", async () => {
    installHost(async () => null);
    await expect(openExternal("https://example.com")).resolves.toBe(true);
    await expect(openPath("/Applications/scribo.app")).resolves.toBe(true);
    await expect(openExternal("file:///etc/passwd")).resolves.toBe(false);
  });

  it.each([
    ["a chosen folder", "/Volumes/Apps", "/Volumes/Apps"],
    ["a closed picker", null, null],
    ["an empty answer", "", null],
    ["a list", ["/a"], null],
  ])("pickInstallDir gives %s as %s", async (_name, answer, expected) => {
    const invoke = installHost(async () => answer);
    await expect(pickInstallDir("/Applications")).resolves.toBe(expected);
    expect(invoke).toHaveBeenCalledWith("dialog:open", {
      directory: true,
      multiple: false,
      title: "Choose install location",
      defaultPath: "/Applications",
    });
  });

  it("opens the picker without a starting folder when the directory is empty", async () => {
    const invoke = installHost(async () => null);
    await pickInstallDir("");
    expect(invoke.mock.calls[0]?.[1]).not.toHaveProperty("defaultPath");
  });
});
