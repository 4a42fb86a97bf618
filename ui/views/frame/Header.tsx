import { memo } from "react";
import { useI18n } from "../../i18n";
import { BrandMark } from "../../icons/BrandMark";
import { LanguageChoice } from "./LanguageChoice";
import { ScreenHeading } from "./ScreenFocus";

/**
 * The brand; with `heading`, its words are the screen's main heading (the home
 * screen, whose only title is the suite's name).
 */
export function Brand({ heading = false }: { heading?: boolean }) {
  const { t } = useI18n();
  const words = (
    <>
      <div className="kelo">{t("brand.kelo")}</div>
      <div className="suite">{t("brand.office")}</div>
    </>
  );
  return (
    <div className="brand">
      <BrandMark />
      {heading ? (
        <ScreenHeading level={1} className="brand-text">
          {words}
        </ScreenHeading>
      ) : (
        <div className="brand-text">{words}</div>
      )}
    </div>
  );
}

/** The header's controls: the language choice where a screen offers it, else nothing. */
export function HeaderControls({ languageChoice = false }: { languageChoice?: boolean }) {
  return <div className="controls">{languageChoice && <LanguageChoice />}</div>;
}

/**
 * Brand and controls; drawn once per screen, not on every change of the store.
 * The welcome and home screens offer the language choice.
 */
export const HeaderRow = memo(function HeaderRow({
  heading = false,
  languageChoice = false,
}: {
  heading?: boolean;
  languageChoice?: boolean;
}) {
  return (
    <div className="header-row">
      <Brand heading={heading} />
      <HeaderControls languageChoice={languageChoice} />
    </div>
  );
});
