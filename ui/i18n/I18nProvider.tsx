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
import { isLoaded, isLocale, loadLocale, translate, type Locale, type Translate } from "./catalog";

export const LOCALE_STORAGE_KEY = "kelo-installer-locale";

export interface I18nValue {
  locale: Locale;
  setLocale: (code: string) => void;
  t: Translate;
}

const I18nContext = createContext<I18nValue | undefined>(undefined);

// Storage may be missing or refuse access (private modes, sandboxed views):
// the page then simply starts in English and forgets the choice.
function readStoredLocale(): Locale {
  try {
    const stored = window.localStorage.getItem(LOCALE_STORAGE_KEY);
    return isLocale(stored) ? stored : "en";
  } catch {
    return "en";
  }
}

/**
 * Fetches the stored language's table, so that the page's first render is
 * already in that language; the entry awaits it. Never rejects: without the
 * table the page starts in English.
 */
export async function loadStoredLocale(): Promise<void> {
  try {
    await loadLocale(readStoredLocale());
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
  const [stored] = useState(readStoredLocale);
  // The language shown is always one whose table is here: texts never fall
  // back to raw keys while another table loads.
  const [locale, setLocaleState] = useState<Locale>(() => (isLoaded(stored) ? stored : "en"));
  // The latest language asked for; a table that arrives after a later choice changes nothing.
  const wanted = useRef<Locale>(stored);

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

  // A stored language the entry did not load ahead follows as soon as its table arrives.
  useEffect(() => {
    if (!isLoaded(stored)) show(stored);
  }, [stored, show]);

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
