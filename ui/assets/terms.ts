import termsEnglish from "./terms.en.html?raw";

// Only the wizard shows the terms, so they live apart from the welcome picture
// and travel in the wizard's chunk rather than in the page's first script.

/** The terms documents by language code; only English exists so far. */
export const termsDocuments: Readonly<Record<string, string>> = { en: termsEnglish };

/** The terms document for a language, or the English one when it has none. */
export function termsDocument(locale: string): string {
  return Object.prototype.hasOwnProperty.call(termsDocuments, locale)
    ? (termsDocuments[locale] ?? termsEnglish)
    : termsEnglish;
}
