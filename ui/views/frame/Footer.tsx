import { memo } from "react";
import { useI18n } from "../../i18n";
import { FeedbackIcon, HelpIcon } from "../../icons";
import { useRoutines } from "../routines";
import { Renewing } from "./Renewing";

/** The help and feedback links, at the addresses the engine named. */
export const Footer = memo(function Footer({ helpUrl, feedbackUrl }: { helpUrl: string; feedbackUrl: string }) {
  const { t } = useI18n();
  const { openExternal } = useRoutines();
  return (
    <div className="footer">
      <div className="links">
        <Renewing name={t("home.helpDocumentation")}>
          {(ref) => (
            <button ref={ref} type="button" className="link" onClick={() => void openExternal(helpUrl)}>
              <HelpIcon /> {t("home.helpDocumentation")}
            </button>
          )}
        </Renewing>
        <Renewing name={t("home.provideFeedback")}>
          {(ref) => (
            <button ref={ref} type="button" className="link" onClick={() => void openExternal(feedbackUrl)}>
              <FeedbackIcon /> {t("home.provideFeedback")}
            </button>
          )}
        </Renewing>
      </div>
    </div>
  );
});
