import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { THEME_STORAGE_KEY, ThemeProvider, useTheme } from "./ThemeProvider";

const wrapper = ({ children }: { children: React.ReactNode }) => <ThemeProvider>{children}</ThemeProvider>;

function darkSystem() {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: query === "(prefers-color-scheme: dark)",
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});

describe("ThemeProvider", () => {
  it.each([
    ["nothing stored", null, "system"],
    ["light", "light", "light"],
    ["dark", "dark", "dark"],
    ["system", "system", "system"],
    ["an unknown value", "blue", "system"],
    ["another letter case", "Dark", "system"],
  ])("reads the preference (%s) and stays light", (_name, stored, pref) => {
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    darkSystem();
    const { result } = renderHook(() => useTheme(), { wrapper });
    expect(result.current.pref).toBe(pref);
    expect(result.current.resolved).toBe("light");
    expect(document.documentElement).toHaveAttribute("data-theme", "light");
  });

  it("reads system when storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    const { result } = renderHook(() => useTheme(), { wrapper });
    expect(result.current.pref).toBe("system");
  });

  it("stores a new preference without changing the applied theme", () => {
    const { result } = renderHook(() => useTheme(), { wrapper });
    act(() => result.current.setPref("dark"));
    expect(result.current.pref).toBe("dark");
    expect(result.current.resolved).toBe("light");
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe("dark");
    expect(document.documentElement).toHaveAttribute("data-theme", "light");
  });

  it("keeps a preference that cannot be stored for this page", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    const { result } = renderHook(() => useTheme(), { wrapper });
    act(() => result.current.setPref("light"));
    expect(result.current.pref).toBe("light");
  });

  it("refuses use outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const quiet = (event: ErrorEvent) => event.preventDefault();
    window.addEventListener("error", quiet);
    expect(() => renderHook(() => useTheme())).toThrow("useTheme must be used within ThemeProvider");
    window.removeEventListener("error", quiet);
  });
});
