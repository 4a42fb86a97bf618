import { en, type MessageKey } from "./en";
import { ta } from "./ta";

export type { MessageKey };

/** Every language the page can show, keyed by its language code. */
export const catalogs = { en, ta } as const;
export type Locale = keyof typeof catalogs;

/**
 * Keys that views build from engine codes ("error." + code and so on). They
 * are allowed through the type check; a code without an entry falls back to
 * English and then to the key itself, which callers detect by comparing.
 */
export type BuiltKey =
  | `error.${string}`
  | `progress.${string}`
  | `status.${string}`
  | `dependency.fw.${string}`
  | `wizard.step.${string}`
  | `app.${string}.desc`;

export type TranslateKey = MessageKey | BuiltKey;
export type MessageParams = Readonly<Record<string, string | number>>;
export type Translate = (key: TranslateKey, params?: MessageParams) => string;

const hasOwn = (record: object, name: string): boolean =>
  Object.prototype.hasOwnProperty.call(record, name);

export function isLocale(code: unknown): code is Locale {
  return typeof code === "string" && hasOwn(catalogs, code);
}

type Tables = Readonly<Record<string, Readonly<Record<string, string>>>>;

// Own-property lookups only: a key such as "constructor" must not find
// something inherited from Object.prototype.
function entry(tables: Tables, locale: string, key: string): string | undefined {
  const table = hasOwn(tables, locale) ? tables[locale] : undefined;
  return table !== undefined && hasOwn(table, key) ? table[key] : undefined;
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/**
 * Replaces every "{name}" that `params` holds, in one pass: inserted values are
 * not scanned again, and placeholders without a parameter stay as written.
 */
export function fillPlaceholders(text: string, params?: MessageParams): string {
  if (params === undefined) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    hasOwn(params, name) ? String(params[name]) : whole,
  );
}

/** Text for `key` in `locale` of `tables`, else in English, else the key itself. */
export function translateIn(
  tables: Tables,
  locale: string,
  key: string,
  params?: MessageParams,
): string {
  const text = entry(tables, locale, key) ?? entry(tables, "en", key) ?? key;
  return fillPlaceholders(text, params);
}

export function translate(locale: Locale, key: string, params?: MessageParams): string {
  return translateIn(catalogs, locale, key, params);
}
