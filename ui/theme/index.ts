export {
  ThemeProvider,
  useTheme,
  readThemePref,
  isThemePref,
  THEME_STORAGE_KEY,
  type ThemePref,
  type ResolvedTheme,
  type ThemeValue,
} from "./ThemeProvider";
