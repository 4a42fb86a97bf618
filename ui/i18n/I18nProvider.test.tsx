import { act, render, renderHook, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { I18nProvider, LOCALE_STORAGE_KEY, useI18n, type I18nValue } from "./I18nProvider";

function Probe() {
  const { locale, t } = useI18n();
  return (
    <p data-testid="probe" data-locale={locale}>
      {t("welcome.start")}
    </p>
  );
}

const wrapper = ({ children }: { children: React.ReactNode }) => <I18nProvider>{children}</I18nProvider>;

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("I18nProvider", () => {
  it.each([
    ["nothing stored", null, "en", "Start"],
    ["Tamil stored", "ta", "ta", "தொடங்கு"],
    ["unknown code stored", "xx", "en", "Start"],
    ["code in other case", "TA", "en", "Start"],
  ])("starts from the stored language: %s", (_name, stored, locale, text) => {
    if (stored !== null) localStorage.setItem(LOCALE_STORAGE_KEY, stored);
    render(<Probe />, { wrapper });
    const probe = screen.getByTestId("probe");
    expect(probe).toHaveAttribute("data-locale", locale);
    expect(probe).toHaveTextContent(text);
    // Reading never rewrites what was stored.
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe(stored);
  });

  it("starts in English when storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    render(<Probe />, { wrapper });
    expect(screen.getByTestId("probe")).toHaveTextContent("Start");
  });

  it("switches and stores a known language, and ignores an unknown one", () => {
    localStorage.setItem(LOCALE_STORAGE_KEY, "xx");
    const { result } = renderHook(() => useI18n(), { wrapper });
    act(() => result.current.setLocale("fr"));
    expect(result.current.locale).toBe("en");
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe("xx");

    act(() => result.current.setLocale("ta"));
    expect(result.current.locale).toBe("ta");
    expect(result.current.t("home.selectedCount", { count: 2 })).toBe("2 செயலிகள் தேர்ந்தெடுக்கப்பட்டன");
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe("ta");
  });

  it("still switches when storage cannot be written", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    const { result } = renderHook(() => useI18n(), { wrapper });
    act(() => result.current.setLocale("ta"));
    expect(result.current.locale).toBe("ta");
    expect(result.current.t("welcome.start")).toBe("தொடங்கு");
  });

  it("hands out the same value until the language changes", () => {
    const seen: I18nValue[] = [];
    function Recorder() {
      seen.push(useI18n());
      return null;
    }
    let bump: () => void = () => {};
    function Parent() {
      const [n, setN] = useState(0);
      bump = () => setN(n + 1);
      return (
        <I18nProvider>
          <Recorder />
        </I18nProvider>
      );
    }
    render(<Parent />);
    act(() => bump());
    expect(seen.length).toBeGreaterThanOrEqual(2);
    expect(seen.at(-1)).toBe(seen[0]);

    act(() => seen[0]?.setLocale("ta"));
    const last = seen.at(-1);
    expect(last).not.toBe(seen[0]);
    expect(last?.t).not.toBe(seen[0]?.t);
    expect(last?.setLocale).toBe(seen[0]?.setLocale);
  });

  it("refuses use outside the provider", () => {
    // React reports the render error through console and window before rethrowing it.
    vi.spyOn(console, "error").mockImplementation(() => {});
    const quiet = (event: ErrorEvent) => event.preventDefault();
    window.addEventListener("error", quiet);
    expect(() => renderHook(() => useI18n())).toThrow("useI18n must be used within I18nProvider");
    window.removeEventListener("error", quiet);
  });
});
