import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
  type ReactNode,
} from "react";
import "./theme.css";

export const THEME_STORAGE_KEY = "kelo-installer-theme";

export type ThemePref = "light" | "dark" | "system";
/** The theme in force. The page has one look, so this is always "light". */
export type ResolvedTheme = "light";

export interface ThemeValue {
  pref: ThemePref;
  resolved: ResolvedTheme;
  setPref: (pref: ThemePref) => void;
}

const ThemeContext = createContext<ThemeValue | undefined>(undefined);

export function isThemePref(value: unknown): value is ThemePref {
  return value === "light" || value === "dark" || value === "system";
}

/** The stored preference, or "system" when nothing valid can be read. */
export function readThemePref(): ThemePref {
  try {
    const stored = window.localStorage.getItem(THEME_STORAGE_KEY);
    return isThemePref(stored) ? stored : "system";
  } catch {
    return "system";
  }
}

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [pref, setPrefState] = useState<ThemePref>(readThemePref);
  const resolved: ResolvedTheme = "light";

  // The light tokens already apply to :root, so this only labels the document;
  // the preference (even "dark" or a dark system scheme) does not change it.
  useEffect(() => {
    document.documentElement.setAttribute("data-theme", resolved);
  }, []);

  const setPref = useCallback((next: ThemePref) => {
    setPrefState(next);
    try {
      window.localStorage.setItem(THEME_STORAGE_KEY, next);
    } catch {
      // Not remembered; the value still holds for this page.
    }
  }, []);

  const value = useMemo<ThemeValue>(() => ({ pref, resolved, setPref }), [pref, setPref]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeValue {
  const value = useContext(ThemeContext);
  if (value === undefined) throw new Error("useTheme must be used within ThemeProvider");
  return value;
}
