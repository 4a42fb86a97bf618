import { memo, type CSSProperties } from "react";
import type { CatalogApp } from "../../engine/protocol";
import { useI18n } from "../../i18n";
import { isSuccess, resultReasonText, runBytes, useInstaller, type ProgressEntry, type WizardRecord } from "../../state";
import { isDownloadDetail, useClock } from "../frame/clock";
import { ProgressBar } from "../frame/ProgressBar";
import { StatusTag } from "../frame/StatusTag";
import { downloadDetailText, percentText, progressDetailText } from "../format";
import { transferText } from "../progress-text";
import { AppIcon } from "../../icons";
import { ScreenHeading } from "../frame/ScreenFocus";
import { WizardFooter } from "./WizardFooter";
import { INSTALL_ROWS, ROW_APART, SMALL } from "../styles";

const ROW_TEXT: CSSProperties = { display: "flex", flexDirection: "column", flex: "1 1 auto", minWidth: 0 };
const RED_LINK: CSSProperties = { color: "var(--red)" };
const NO_PROGRESS: ProgressEntry = { percent: 0, indeterminate: false, status: "pending" };

interface RowProps {
  id: string;
  app: CatalogApp | undefined;
  entry: ProgressEntry;
  platform: string;
}

/** One app's row; re-renders only when that app's entry changes. */
const InstallRow = memo(function InstallRow({ id, app, entry, platform }: RowProps) {
  const { t } = useI18n();
  const name = app?.displayName ?? id;
  const result = entry.status !== "pending" ? entry.status : null;
  const now = useClock(!result && isDownloadDetail(entry.detailCode));
  let line: JSX.Element;
  if (result) {
    const reason = resultReasonText({ status: result, errorCode: entry.errorCode ?? null }, t);
    line = (
      <>
        <StatusTag status={result} />
        {reason && <span className="status-reason"> — {reason}</span>}
      </>
    );
  } else {
    const detail =
      transferText(t, platform, entry.detailCode, entry.transfer, now) ??
      downloadDetailText(t, platform, entry.detailCode, entry.detailArgs) ??
      (entry.detailCode
        ? progressDetailText(t, entry.detailCode, "wizard.installation.installing")
        : t(entry.stage ? "wizard.installation.installing" : "wizard.installation.waiting"));
    line = (
      <span className="muted" style={SMALL}>
        {detail}
      </span>
    );
  }
  return (
    <div className="install-row">
      <AppIcon id={id} />
      <div style={ROW_TEXT}>
        <div className="app-title">
          <span className="app-name">{name}</span>
          {app?.latestVersion && <span className="version-chip">v{app.latestVersion}</span>}
        </div>
        <div className="inline-progress">
          <ProgressBar
            percent={entry.percent}
            indeterminate={entry.indeterminate}
            failed={result !== null && !isSuccess(result)}
            label={name}
          />
          {!entry.indeterminate && <span className="inline-percent">{percentText(entry.percent)}</span>}
        </div>
        <div className="inline-status">{line}</div>
      </div>
    </div>
  );
});

const Heading = memo(function Heading({ canCancel, onCancel }: { canCancel: boolean; onCancel: () => void }) {
  const { t } = useI18n();
  return (
    <div style={ROW_APART}>
      <ScreenHeading level={2} className="wizard-title" id="installation-title">
        {t("wizard.installation.title")}
      </ScreenHeading>
      {canCancel && (
        <button type="button" className="link" style={RED_LINK} onClick={onCancel}>
          {t("wizard.installation.cancel")}
        </button>
      )}
    </div>
  );
});

/** For a run of several apps: the whole run's bytes, speed and time left while any app downloads. */
function RunTotal({ wizard, catalog, platform }: { wizard: WizardRecord; catalog: readonly CatalogApp[]; platform: string }) {
  const { t } = useI18n();
  const downloading = wizard.apps.some(
    (id) => wizard.progress[id]?.status === "pending" && isDownloadDetail(wizard.progress[id]?.detailCode),
  );
  const now = useClock(downloading);
  if (wizard.apps.length < 2 || !wizard.transfer || !downloading || !runBytes(wizard, catalog)) return null;
  const detail = transferText(t, platform, "DOWNLOADING", wizard.transfer, now);
  return detail && <p className="run-total muted">{t("progress.runTotal", { detail })}</p>;
}

const Buttons = memo(function Buttons({ onBack }: { onBack: () => void }) {
  const { t } = useI18n();
  return (
    <WizardFooter
      secondary={
        <button type="button" className="btn" onClick={onBack}>
          {t("wizard.goBack")}
        </button>
      }
      primary={
        <button type="button" className="btn btn-primary" disabled>
          {t("wizard.continue")}
        </button>
      }
    />
  );
});

/** Re-renders on every progress record; only the row of the app concerned is drawn again. */
export function InstallationStep() {
  const { wizard, catalog, platform, requestCancelWizard, requestBackFromInstall } = useInstaller();
  if (!wizard) return null;
  return (
    <>
      <Heading canCancel={!wizard.cancelRequested} onCancel={requestCancelWizard} />
      <RunTotal wizard={wizard} catalog={catalog} platform={platform} />
      {/* Focusable so that the keyboard can scroll a list longer than the window. */}
      <div
        role="group"
        aria-labelledby="installation-title"
        tabIndex={0}
        style={INSTALL_ROWS}
      >
        {wizard.apps.map((id) => (
          <InstallRow
            key={id}
            id={id}
            app={catalog.find((app) => app.id === id)}
            entry={wizard.progress[id] ?? NO_PROGRESS}
            platform={platform}
          />
        ))}
      </div>
      <Buttons onBack={requestBackFromInstall} />
    </>
  );
}
