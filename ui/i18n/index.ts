export { I18nProvider, useI18n, LOCALE_STORAGE_KEY, type I18nValue } from "./I18nProvider";
export {
  catalogs,
  isLocale,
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
