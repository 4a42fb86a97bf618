export {
  I18nProvider,
  useI18n,
  loadStartLocale,
  LOCALE_STORAGE_KEY,
  type I18nValue,
} from "./I18nProvider";
export {
  isLoaded,
  isLocale,
  loadLocale,
  localeForLanguages,
  LOCALES,
  translate,
  translateIn,
  fillPlaceholders,
  type BuiltKey,
  type Locale,
  type MessageKey,
  type MessageParams,
  type Translate,
  type TranslateKey,
} from "./catalog";
