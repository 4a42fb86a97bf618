import welcomeIllustration from "./welcome.png";
import termsEnglish from "./terms.en.html?raw";

/** Address of the welcome screen's picture among the page's assets. */
export { welcomeIllustration };

/** The terms documents by language code; only English exists so far. */
export const termsDocuments: Readonly<Record<string, string>> = { en: termsEnglish };

/** The terms document for a language, or the English one when it has none. */
export function termsDocument(locale: string): string {
  return Object.prototype.hasOwnProperty.call(termsDocuments, locale)
    ? (termsDocuments[locale] ?? termsEnglish)
    : termsEnglish;
}
