import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { isLocale, translate, type Locale, type Translate } from "./catalog";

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

function storeLocale(code: Locale): void {
  try {
    window.localStorage.setItem(LOCALE_STORAGE_KEY, code);
  } catch {
    // The switch holds for this page even when it cannot be remembered.
  }
}

export function I18nProvider({ children }: { children: ReactNode }) {
  const [locale, setLocaleState] = useState<Locale>(readStoredLocale);

  const setLocale = useCallback((code: string) => {
    if (!isLocale(code)) return;
    setLocaleState(code);
    storeLocale(code);
  }, []);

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
