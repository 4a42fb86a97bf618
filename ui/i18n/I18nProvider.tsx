import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import {
  isLoaded,
  isLocale,
  loadLocale,
  localeForLanguages,
  translate,
  type Locale,
  type Translate,
} from "./catalog";

export const LOCALE_STORAGE_KEY = "kelo-installer-locale";

export interface I18nValue {
  locale: Locale;
  setLocale: (code: string) => void;
  t: Translate;
}

const I18nContext = createContext<I18nValue | undefined>(undefined);

// The system's language as the web view reports it: the host hands the
// user's languages to its web view, so a Tamil desktop gives "ta-IN" or "ta".
function systemLocale(): Locale {
  const { languages, language } = window.navigator;
  return localeForLanguages(languages !== undefined && languages.length > 0 ? languages : [language]);
}

// A language the user chose wins; without one (nothing stored, something the
// catalogue lacks, or storage that refuses access in private modes and
// sandboxed views) the page follows the system. Only a choice is stored, so a
// page that never offered one keeps following the system's language.
function startLocale(): Locale {
  try {
    const stored = window.localStorage.getItem(LOCALE_STORAGE_KEY);
    if (isLocale(stored)) return stored;
  } catch {
    // Unreadable storage: nothing was chosen.
  }
  return systemLocale();
}

/**
 * Fetches the starting language's table, so that the page's first render is
 * already in that language; the entry awaits it. Never rejects: without the
 * table the page starts in English.
 */
export async function loadStartLocale(): Promise<void> {
  try {
    await loadLocale(startLocale());
  } catch (error) {
    console.error("language table failed to load:", error);
  }
}

function storeLocale(code: Locale): void {
  try {
    window.localStorage.setItem(LOCALE_STORAGE_KEY, code);
  } catch {
    // The switch holds for this page even when it cannot be remembered.
  }
}

export function I18nProvider({ children }: { children: ReactNode }) {
  const [start] = useState(startLocale);
  // The language shown is always one whose table is here: texts never fall
  // back to raw keys while another table loads.
  const [locale, setLocaleState] = useState<Locale>(() => (isLoaded(start) ? start : "en"));
  // The latest language asked for; a table that arrives after a later choice changes nothing.
  const wanted = useRef<Locale>(start);

  const show = useCallback((code: Locale) => {
    wanted.current = code;
    if (isLoaded(code)) {
      setLocaleState(code);
      return;
    }
    loadLocale(code).then(
      () => {
        if (wanted.current === code) setLocaleState(code);
      },
      (error: unknown) => console.error("language table failed to load:", error),
    );
  }, []);

  // A starting language the entry did not load ahead follows as soon as its table arrives.
  useEffect(() => {
    if (!isLoaded(start)) show(start);
  }, [start, show]);

  const setLocale = useCallback(
    (code: string) => {
      if (!isLocale(code)) return;
      storeLocale(code);
      show(code);
    },
    [show],
  );

  // The document declares the language its texts are in, so that a screen
  // reader speaks Tamil with a Tamil voice. Before the first paint of each language.
  useLayoutEffect(() => {
    document.documentElement.lang = locale;
  }, [locale]);

  const t = useCallback<Translate>((key, params) => translate(locale, key, params), [locale]);

  // One value record per language, so consumers re-render only when it changes.
  const value = useMemo<I18nValue>(() => ({ locale, setLocale, t }), [locale, setLocale, t]);
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  const value = useContext(I18nContext);
  if (value === undefined) throw new Error("useI18n must be used within I18nProvider");
  return value;
}
