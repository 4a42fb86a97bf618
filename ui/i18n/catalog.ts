import { en, type MessageKey } from "./en";

export type { MessageKey };

type Table = Readonly<Record<string, string>>;

// English is the fallback of every text and ships with the page; every other
// table is a chunk of its own, fetched when its language starts the page or,
// for the language choice, once the page idles, so that first load carries
// one language.
const loaders = {
  ta: () => import("./ta").then((module): Table => module.ta),
} as const;

/** Every language the page can show, by its language code. */
export type Locale = "en" | keyof typeof loaders;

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
  return typeof code === "string" && (code === "en" || hasOwn(loaders, code));
}

/** Every language of the catalogue, English first. */
export const LOCALES: readonly Locale[] = ["en", ...(Object.keys(loaders) as (keyof typeof loaders)[])];

/**
 * The catalogue's language for a list of preferred languages (language tags,
 * most wanted first, as `navigator.languages` gives them): the first whose
 * primary subtag the catalogue has ("ta-IN" gives "ta"), else English.
 */
export function localeForLanguages(languages: readonly string[]): Locale {
  for (const tag of languages) {
    const primary = tag.split(/[-_]/, 1)[0]?.toLowerCase();
    if (isLocale(primary)) return primary;
  }
  return "en";
}

type Tables = Readonly<Record<string, Table>>;

// The tables fetched so far; `translate` reads only these.
const loaded: Record<string, Table> = { en };
const pending = new Map<Locale, Promise<void>>();

/** True once `locale`'s table is here, so that its texts can show at once. */
export function isLoaded(locale: Locale): boolean {
  return hasOwn(loaded, locale);
}

/**
 * Fetches `locale`'s table once; resolves when `translate` can use it. A failed
 * fetch rejects and is forgotten, so that a later call tries again.
 */
export function loadLocale(locale: Locale): Promise<void> {
  if (locale === "en" || isLoaded(locale)) return Promise.resolve();
  let loading = pending.get(locale);
  if (loading === undefined) {
    loading = loaders[locale]().then(
      (table) => {
        loaded[locale] = table;
      },
      (error: unknown) => {
        pending.delete(locale);
        throw error;
      },
    );
    pending.set(locale, loading);
  }
  return loading;
}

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

/** Text for `key` in `locale`; English until `locale`'s table has been loaded. */
export function translate(locale: Locale, key: string, params?: MessageParams): string {
  return translateIn(loaded, locale, key, params);
}
