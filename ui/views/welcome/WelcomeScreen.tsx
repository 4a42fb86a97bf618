import { useEffect, useState } from "react";
import { useI18n } from "../../i18n";
import { useInstaller } from "../../state";
import { HeaderRow } from "../frame/Header";
import { Renewing } from "../frame/Renewing";
import { ScreenHeading } from "../frame/ScreenFocus";
import { shortName } from "../format";
import { AppIcon } from "../../icons/appIcons";
import { welcomeIllustration } from "../../assets";
import { afterNextFrame } from "../on-demand";

const PLACEHOLDERS = [0, 1, 2, 3];

export function WelcomeScreen() {
  const { t } = useI18n();
  const { catalog, loadingError, start } = useInstaller();
  // The picture joins after the first frame: decoding and scaling it would
  // hold back the frame that draws the names and icons, and the panel's
  // gradient stands in for it meanwhile.
  const [pictureShown, showPicture] = useState(false);
  useEffect(() => afterNextFrame(() => showPicture(true)), []);
  return (
    <div className="welcome">
      <div className="welcome-panel" aria-hidden="true">
        {pictureShown && (
          <img className="welcome-panel-illustration" src={welcomeIllustration} alt="" decoding="async" />
        )}
      </div>
      <div className="welcome-body">
        <HeaderRow languageChoice />
        <div className="welcome-copy">
          {/* The first screen: the page starts here, so nothing moves the focus to it. */}
          <ScreenHeading level={1} arrive={false}>
            {t("welcome.title")}
          </ScreenHeading>
          <p>{t("welcome.subtitle")}</p>
          <div className="welcome-apps">
            <div className="welcome-apps-title">{t("welcome.appsIncluded")}</div>
            {/* role="list": WebKit takes the list role away from a list drawn without markers. */}
            <ul className="welcome-app-list" role="list">
              {catalog.length === 0 && loadingError !== null ? (
                // No list is coming: Start says why and offers to try again.
                <li className="welcome-app-missing">{t("loading.failed")}</li>
              ) : catalog.length > 0
                ? catalog.map((app) => (
                    <li key={app.id} className="welcome-app">
                      <AppIcon id={app.id} />
                      <div className="welcome-app-name">{shortName(app.displayName)}</div>
                    </li>
                  ))
                : PLACEHOLDERS.map((n) => (
                    <li key={n} className="welcome-app" aria-hidden="true">
                      <div className="skeleton" style={{ width: 44, height: 44, borderRadius: 10 }} />
                      <div className="skeleton" style={{ width: 48, height: 12 }} />
                    </li>
                  ))}
            </ul>
          </div>
        </div>
        <div>
          <Renewing name={t("welcome.start")}>
            {(ref) => (
              <button ref={ref} type="button" className="btn btn-primary btn-lg" onClick={() => void start()}>
                {t("welcome.start")}
              </button>
            )}
          </Renewing>
        </div>
      </div>
    </div>
  );
}
