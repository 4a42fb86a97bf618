import { useI18n } from "../../i18n";
import {
  finishSummaryLine,
  finishTitleKey,
  isSuccess,
  resultReasonText,
  retryableApps,
  runOutcome,
  showsSummaryLine,
  useInstaller,
  wizardFailedApps,
  wizardResults,
} from "../../state";
import { LogExportControl } from "../frame/LogExportControl";
import { AppIcon, CheckIcon, CircleCheckIcon, CrossIcon } from "../../icons";
import { ScreenHeading } from "../frame/ScreenFocus";
import { WizardFooter } from "./WizardFooter";

export function FinishStep() {
  const { t } = useI18n();
  const { wizard, catalog, finishWizard, retryFailed } = useInstaller();
  if (!wizard) return null;

  if (!wizard.done) {
    return (
      <>
        <div className="finish">
          <div className="finish-check" style={{ background: "var(--bg-skeleton)", color: "var(--text-secondary)" }}>
            …
          </div>
          <ScreenHeading level={2} className="finish-msg">
            {t("wizard.finish.finalizing")}
          </ScreenHeading>
        </div>
        <WizardFooter
          primary={
            <button type="button" className="btn btn-primary" disabled>
              {t("wizard.finish.done")}
            </button>
          }
        />
      </>
    );
  }

  const results = wizardResults(wizard);
  const outcome = runOutcome(wizard);
  // A cancel is the user's own choice: a quiet mark, not the failure's red one.
  let mark = "finish-check fail";
  if (outcome === "success") mark = "finish-check";
  else if (outcome === "cancelled") mark = "finish-check stopped";
  return (
    <>
      <div className="finish finish-summary">
        <div className={mark}>{outcome === "success" ? <CheckIcon /> : <CrossIcon size={40} />}</div>
        <ScreenHeading level={2} className="finish-msg">
          {t(finishTitleKey(wizard))}
        </ScreenHeading>
        {showsSummaryLine(wizard) && (
          <p className="muted" style={{ fontSize: 13, margin: 0 }}>
            {finishSummaryLine(results, wizard.action, t)}
          </p>
        )}
        {wizard.action === "install" && results.some((result) => result.status === "installed") && (
          <p className="finish-location muted">
            {t("wizard.finish.location", { path: wizard.installDir })}
          </p>
        )}
        <ul className="result-list" role="list">
          {results.map((result, index) => {
            const app = catalog.find((entry) => entry.id === result.app);
            const ok = isSuccess(result.status);
            const reason = resultReasonText(result, t);
            return (
              <li key={`${result.app}-${index}`}>
                <AppIcon id={result.app} />
                <span className="app-name">{app?.displayName ?? result.app}</span>
                {app?.latestVersion && <span className="version-chip">v{app.latestVersion}</span>}
                <span className={ok ? "result-status res-ok" : "result-status res-bad"}>
                  {ok ? <CircleCheckIcon /> : <CrossIcon />} {t(`status.${result.status}`)}
                </span>
                {reason && <div className="result-reason">{reason}</div>}
              </li>
            );
          })}
        </ul>
      </div>
      <WizardFooter
        secondary={wizardFailedApps(wizard).length > 0 ? <LogExportControl className="btn" /> : null}
        primary={
          <>
            {retryableApps(wizard).length > 0 && (
              <button type="button" className="btn" onClick={() => void retryFailed()}>
                {t("action.tryAgain")}
              </button>
            )}
            <button type="button" className="btn btn-primary" onClick={() => void finishWizard()}>
              {t("wizard.finish.done")}
            </button>
          </>
        }
      />
    </>
  );
}
