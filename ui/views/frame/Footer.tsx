import { useI18n } from "../../i18n";
import { useInstaller } from "../../state";
import { FeedbackIcon, HelpIcon } from "../../icons";
import { useRoutines } from "../routines";

export function Footer() {
  const { t } = useI18n();
  const { helpUrl, feedbackUrl } = useInstaller();
  const { openExternal } = useRoutines();
  return (
    <div className="footer">
      <div className="links">
        <button type="button" className="link" onClick={() => void openExternal(helpUrl)}>
          <HelpIcon /> {t("home.helpDocumentation")}
        </button>
        <button type="button" className="link" onClick={() => void openExternal(feedbackUrl)}>
          <FeedbackIcon /> {t("home.provideFeedback")}
        </button>
      </div>
    </div>
  );
}
