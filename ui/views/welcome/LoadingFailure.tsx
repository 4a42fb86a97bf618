import { useI18n } from "../../i18n";
import { useInstaller } from "../../state";
import { HeaderRow } from "../frame/Header";
import { LogExportControl } from "../frame/LogExportControl";
import { SCREEN_FOCUS, useScreenArrival } from "../frame/ScreenFocus";
import { LOADING_COLUMN, NO_MARGIN } from "../styles";

/**
 * That the catalogue could not be loaded and what to do, in the chosen
 * language, under the brand and the language choice; the engine's or the
 * host's own words (English, often a transport's) only behind "Details".
 * A chunk of its own: only a failed start ever shows it.
 */
const HINT = { margin: 0, maxWidth: "60ch" } as const;

export function LoadingFailure({ error }: { error: string }) {
  const { t } = useI18n();
  const { start } = useInstaller();
  const ref = useScreenArrival<HTMLDivElement>();
  return (
    <div style={LOADING_COLUMN}>
      <HeaderRow languageChoice />
      <div ref={ref} tabIndex={-1} className={`content loading-failure ${SCREEN_FOCUS}`} role="alert">
        <p className="loading-failure-title" style={NO_MARGIN}>
          {t("loading.failed")}
        </p>
        <p className="loading-failure-hint" style={HINT}>{t("loading.whatToDo")}</p>
        <div className="loading-failure-actions">
          <button type="button" className="btn btn-primary" onClick={() => void start()}>
            {t("action.tryAgain")}
          </button>
          <LogExportControl className="btn" offered />
        </div>
        <details className="loading-failure-details">
          <summary>{t("loading.details")}</summary>
          <code className="loading-failure-reason" lang="en">
            {error}
          </code>
        </details>
      </div>
    </div>
  );
}
