import { act, render, renderHook, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadLocale } from "./catalog";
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
  // As on the page, whose entry fetches the stored language's table before the first render.
  beforeAll(() => loadLocale("ta"));

  // What the web view reports as the system's languages, most wanted first.
  const systemLanguages = (languages: string[]) => vi.spyOn(navigator, "languages", "get").mockReturnValue(languages);

  it.each([
    ["nothing stored, an English system", null, ["en-US", "en"], "en", "Start"],
    ["nothing stored, a Tamil system", null, ["ta-IN"], "ta", "தொடங்கு"],
    ["nothing stored, Tamil after a language the page lacks", null, ["fr-FR", "ta"], "ta", "தொடங்கு"],
    ["nothing stored, English before Tamil", null, ["en-GB", "ta-IN"], "en", "Start"],
    ["nothing stored, no language the page has", null, ["fr-FR", "de"], "en", "Start"],
    ["English chosen on a Tamil system", "en", ["ta-IN"], "en", "Start"],
    ["Tamil chosen on an English system", "ta", ["en-US"], "ta", "தொடங்கு"],
    ["an unknown code stored, a Tamil system", "xx", ["ta-IN"], "ta", "தொடங்கு"],
    ["a code in other case stored, an English system", "TA", ["en-US"], "en", "Start"],
  ])("starts in the chosen language, else the system's: %s", (_name, stored, languages, locale, text) => {
    systemLanguages(languages);
    if (stored !== null) localStorage.setItem(LOCALE_STORAGE_KEY, stored);
    render(<Probe />, { wrapper });
    const probe = screen.getByTestId("probe");
    expect(probe).toHaveAttribute("data-locale", locale);
    expect(probe).toHaveTextContent(text);
    expect(document.documentElement.lang).toBe(locale);
    // Reading never rewrites what was stored, nor stores what the system said.
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe(stored);
  });

  it("follows the system's one language where the web view lists none", () => {
    systemLanguages([]);
    vi.spyOn(navigator, "language", "get").mockReturnValue("ta-LK");
    render(<Probe />, { wrapper });
    expect(screen.getByTestId("probe")).toHaveTextContent("தொடங்கு");
  });

  it("follows the system's language when storage cannot be read", () => {
    systemLanguages(["ta-IN"]);
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    render(<Probe />, { wrapper });
    expect(screen.getByTestId("probe")).toHaveTextContent("தொடங்கு");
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
    expect(document.documentElement.lang).toBe("ta");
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

describe("I18nProvider while a language table loads", () => {
  // A page that has fetched no table yet: modules of its own for each test.
  beforeEach(() => {
    vi.resetModules();
    vi.doUnmock("./ta");
  });

  async function freshPage() {
    const i18n = await import("./I18nProvider");
    const catalog = await import("./catalog");
    function FreshProbe() {
      const { locale, t } = i18n.useI18n();
      return (
        <p data-testid="probe" data-locale={locale}>
          {t("welcome.start")}
        </p>
      );
    }
    const ui = (
      <i18n.I18nProvider>
        <FreshProbe />
      </i18n.I18nProvider>
    );
    return { ...i18n, ...catalog, ui };
  }
  const probe = () => screen.getByTestId("probe");

  it.each([
    ["chosen", "ta", ["en-US"]],
    ["the system's", null, ["ta-IN", "en-US"]],
  ])("draws a %s language from the first render once the entry has fetched it", async (_name, stored, languages) => {
    vi.spyOn(navigator, "languages", "get").mockReturnValue(languages);
    if (stored !== null) localStorage.setItem(LOCALE_STORAGE_KEY, stored);
    const page = await freshPage();
    await page.loadStartLocale();
    render(page.ui);
    expect(probe()).toHaveAttribute("data-locale", "ta");
    expect(probe()).toHaveTextContent("தொடங்கு");
  });

  it("shows English until a stored language nobody fetched ahead arrives, then switches", async () => {
    localStorage.setItem(LOCALE_STORAGE_KEY, "ta");
    const page = await freshPage();
    render(page.ui);
    expect(probe()).toHaveTextContent("Start");
    await waitFor(() => expect(probe()).toHaveTextContent("தொடங்கு"));
    expect(probe()).toHaveAttribute("data-locale", "ta");
  });

  it("keeps the previous language on screen until the chosen one's table is here", async () => {
    const page = await freshPage();
    let current: I18nValue | undefined;
    function Grab() {
      current = page.useI18n();
      return null;
    }
    render(
      <page.I18nProvider>
        <Grab />
      </page.I18nProvider>,
    );
    act(() => current?.setLocale("ta"));
    expect(current?.locale).toBe("en");
    expect(current?.t("welcome.start")).toBe("Start");
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe("ta");
    await waitFor(() => expect(current?.locale).toBe("ta"));
    expect(current?.t("welcome.start")).toBe("தொடங்கு");
  });

  it("stays with a later choice when an earlier one's table arrives after it", async () => {
    const page = await freshPage();
    const { result } = renderHook(() => page.useI18n(), {
      wrapper: ({ children }) => <page.I18nProvider>{children}</page.I18nProvider>,
    });
    act(() => {
      result.current.setLocale("ta");
      result.current.setLocale("en");
    });
    await act(() => page.loadLocale("ta"));
    expect(page.isLoaded("ta")).toBe(true);
    expect(result.current.locale).toBe("en");
    expect(result.current.t("welcome.start")).toBe("Start");
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe("en");
  });

  it("starts in English when the stored language's table cannot be fetched", async () => {
    vi.doMock("./ta", () => {
      throw new Error("chunk unavailable");
    });
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.setItem(LOCALE_STORAGE_KEY, "ta");
    const page = await freshPage();
    await expect(page.loadStartLocale()).resolves.toBeUndefined();
    expect(consoleError).toHaveBeenCalledWith("language table failed to load:", expect.any(Error));
    render(page.ui);
    expect(probe()).toHaveTextContent("Start");
    // The provider asks once more for the stored language, fails again, and stays in English.
    await waitFor(() => expect(consoleError).toHaveBeenCalledTimes(2));
    expect(probe()).toHaveAttribute("data-locale", "en");
  });
});
