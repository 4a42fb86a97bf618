import { memo } from "react";
import { useI18n } from "../../i18n";
import { BrandMark } from "../../icons";

export function Brand() {
  const { t } = useI18n();
  return (
    <div className="brand">
      <BrandMark />
      <div className="brand-text">
        <div className="kelo">{t("brand.kelo")}</div>
        <div className="suite">{t("brand.office")}</div>
      </div>
    </div>
  );
}

/** Stays empty: the page offers no language or theme switcher. */
export function HeaderControls() {
  return <div className="controls" />;
}

/** Brand and controls; drawn once per screen, not on every change of the store. */
export const HeaderRow = memo(function HeaderRow() {
  return (
    <div className="header-row">
      <Brand />
      <HeaderControls />
    </div>
  );
});
