import { useEffect } from "react";
import { LOCALES, loadLocale, useI18n, type Locale, type MessageKey } from "../../i18n";
import { whenIdle } from "../on-demand";

/** Each language's own name for itself, the same on a page in any language. */
const NAMES: Readonly<Record<Locale, MessageKey>> = { en: "language.en", ta: "language.ta" };

/**
 * Fetches every language's table and the Tamil letters' faces, so that a
 * switch redraws every text at once, in its own letters, rather than after a
 * fetch or in a fallback font first. A failure here is tried again on the switch.
 */
function fetchLanguagesAhead(): void {
  for (const code of LOCALES) loadLocale(code).catch(() => {});
  for (const weight of [400, 600, 700]) document.fonts?.load(`${weight} 16px Tarin`, "த").catch(() => {});
}

/**
 * The page's languages as radio buttons, each named in its own script: Tab
 * reaches the chosen one, the arrow keys switch. A switch is stored (`setLocale`).
 */
export function LanguageChoice() {
  const { locale, setLocale, t } = useI18n();
  useEffect(() => whenIdle(fetchLanguagesAhead), []);
  return (
    <div className="language-choice" role="radiogroup" aria-label={t("language.choice")}>
      {LOCALES.map((code) => (
        <label key={code} className="language-option" lang={code}>
          <input
            type="radio"
            name="kelo-language"
            value={code}
            checked={code === locale}
            onChange={() => setLocale(code)}
          />
          <span>{t(NAMES[code])}</span>
        </label>
      ))}
    </div>
  );
}
