import { useI18n } from "../../i18n";
import { useInstaller } from "../../state";
import { LogExportControl } from "../frame/LogExportControl";
import { SCREEN_FOCUS, useScreenArrival } from "../frame/ScreenFocus";
import { NO_MARGIN } from "../styles";

/**
 * Why the catalogue could not be loaded, in the engine's or the host's own
 * words, and the two ways on: ask again, or save the logs for whoever helps.
 * A chunk of its own: only a failed start ever shows it.
 */
export function LoadingFailure({ error }: { error: string }) {
  const { t } = useI18n();
  const { start } = useInstaller();
  const ref = useScreenArrival<HTMLDivElement>();
  return (
    <div
      ref={ref}
      tabIndex={-1}
      className={`content loading-failure ${SCREEN_FOCUS}`}
      role="alert"
    >
      <p className="loading-failure-title" style={NO_MARGIN}>
        {t("loading.failed")}
      </p>
      <code className="loading-failure-reason" lang="en">
        {error}
      </code>
      <div className="loading-failure-actions">
        <button type="button" className="btn btn-primary" onClick={() => void start()}>
          {t("action.tryAgain")}
        </button>
        <LogExportControl className="btn" offered />
      </div>
    </div>
  );
}
