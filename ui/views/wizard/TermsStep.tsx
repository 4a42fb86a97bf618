import { useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { useI18n } from "../../i18n";
import { useInstaller } from "../../state";
import { termsDocument, termsDocuments } from "../../assets/terms";
import { ScreenHeading } from "../frame/ScreenFocus";
import { useRoutines } from "../routines";
import { WizardFooter } from "./WizardFooter";

/** How close to its end the terms box counts as read to the end. */
export const END_SLACK = 24;

export interface ScrollMetrics {
  scrollTop: number;
  clientHeight: number;
  scrollHeight: number;
}

export function isAtEnd({ scrollTop, clientHeight, scrollHeight }: ScrollMetrics): boolean {
  return scrollTop + clientHeight >= scrollHeight - END_SLACK || scrollHeight <= clientHeight + END_SLACK;
}

const WEB_ADDRESS = /^https?:/i;

export function TermsStep() {
  const { t, locale } = useI18n();
  const { wizard, setAgreed, wizardNext } = useInstaller();
  const { openExternal } = useRoutines();
  const [reachedEnd, setReachedEnd] = useState(false);
  const boxRef = useRef<HTMLDivElement>(null);
  const markup = useMemo(() => ({ __html: termsDocument(locale) }), [locale]);
  // A language without terms of its own shows the English ones, marked as English.
  const termsLang = Object.prototype.hasOwnProperty.call(termsDocuments, locale) ? locale : "en";
  // A reader of another language is told so, in that language, above them.
  const inOtherLanguage = termsLang !== locale;

  useEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    let live = true;
    const test = () => {
      if (live && isAtEnd(box)) setReachedEnd(true);
    };
    test();
    box.addEventListener("scroll", test);
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(test);
    resize?.observe(box);
    // Web fonts change the text's height once they arrive.
    void document.fonts?.ready.then(test);
    return () => {
      live = false;
      box.removeEventListener("scroll", test);
      resize?.disconnect();
    };
  }, []);

  // Addresses in the terms open in the user's browser, never inside the installer.
  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const link = (event.target as Element).closest?.("a[href]");
    const href = link?.getAttribute("href");
    if (!link || !href || !WEB_ADDRESS.test(href)) return;
    event.preventDefault();
    void openExternal(href);
  };

  return (
    <>
      <ScreenHeading level={2} className="wizard-title" id="terms-title">
        {t("wizard.step.terms")}
      </ScreenHeading>
      <div className="terms-panel">
        {inOtherLanguage && (
          <p className="terms-note" id="terms-note">
            {t("wizard.termsInEnglish")}
          </p>
        )}
        <div
          ref={boxRef}
          className="terms-box"
          role="region"
          aria-labelledby="terms-title"
          aria-describedby={inOtherLanguage ? "terms-note" : undefined}
          lang={termsLang}
          tabIndex={0}
          onClick={onClick}
          dangerouslySetInnerHTML={markup}
        />
        <label className={reachedEnd ? "agree-row" : "agree-row disabled"}>
          <input
            type="checkbox"
            disabled={!reachedEnd}
            checked={wizard?.agreed ?? false}
            onChange={(event) => setAgreed(event.target.checked)}
          />
          <span>{reachedEnd ? t("wizard.agree") : t("wizard.scrollToAccept")}</span>
        </label>
      </div>
      <WizardFooter
        primary={
          <button type="button" className="btn btn-primary" disabled={!wizard?.agreed} onClick={wizardNext}>
            {t("wizard.continue")}
          </button>
        }
      />
    </>
  );
}
