import type { CatalogApp } from "../../engine/protocol";
import { useI18n, type TranslateKey } from "../../i18n";
import type { ActiveRunApp } from "../../engine/protocol";
import { memo } from "react";
import {
  backgroundWork,
  failureReasonText,
  sameFields,
  useInstallerActions,
  useInstallerSelector,
  type InlineEntry,
  type InstallerState,
} from "../../state";
import { isDownloadDetail, useClock } from "../frame/clock";
import { LogExportControl } from "../frame/LogExportControl";
import { Checkbox } from "../frame/Checkbox";
import { ProgressBar } from "../frame/ProgressBar";
import { StatusTag } from "../frame/StatusTag";
import { downloadDetailText, percentText, progressDetailText } from "../format";
import { transferText } from "../progress-text";
import { AppIcon, CheckUpdatesIcon, CircleCheckIcon, ErrorIcon, OpenInBrowserIcon, UninstallIcon } from "../../icons";
import { KebabMenu, type KebabItem } from "./KebabMenu";
import { SMALL } from "../styles";

function UpdateProgress({ entry, name, platform }: { entry: InlineEntry; name: string; platform: string }) {
  const { t } = useI18n();
  const now = useClock(!entry.status && isDownloadDetail(entry.detailCode));
  let detail: string | null = null;
  if (!entry.status) {
    detail =
      transferText(t, platform, entry.detailCode, entry.transfer, now) ??
      downloadDetailText(t, platform, entry.detailCode, entry.detailArgs) ??
      (entry.detailCode ? progressDetailText(t, entry.detailCode, "home.updating") : t("home.updating"));
  }
  // One row: the bar, its percentage and the status share the description's room.
  return (
    <div className="inline-progress card-progress">
      <ProgressBar
        percent={entry.percent}
        indeterminate={entry.indeterminate}
        failed={entry.status === "failed"}
        stopped={entry.status === "cancelled"}
        label={name}
      />
      {!entry.indeterminate && <span className="inline-percent">{percentText(entry.percent)}</span>}
      <span className="inline-status">
        {entry.status ? (
          <StatusTag status={entry.status} />
        ) : (
          <span className="muted" style={SMALL}>
            {detail}
          </span>
        )}
      </span>
    </div>
  );
}

/** Why the update failed, where the user sees it, with the way to the logs. */
function UpdateFailure({ entry }: { entry: InlineEntry }) {
  const { t } = useI18n();
  return (
    <div className="card-failure" role="alert">
      <ErrorIcon />
      <span className="card-failure-text">{failureReasonText(entry.errorCode, t) ?? t("home.updateFailed")}</span>
      <LogExportControl />
    </div>
  );
}

/** The app's part of a run another engine is doing: its progress where the run reports it. */
function BackgroundProgress({ work, name, platform }: { work: ActiveRunApp; name: string; platform: string }) {
  const { t } = useI18n();
  const bytes = { downloadedBytes: work.downloadedBytes, totalBytes: work.totalBytes };
  const detail =
    work.status === "pending"
      ? t("status.pending")
      : (downloadDetailText(t, platform, work.detailCode, bytes) ??
        progressDetailText(t, work.detailCode ?? "", "home.updating"));
  return (
    <div className="inline-progress card-progress">
      <ProgressBar percent={work.percent ?? 100} indeterminate={work.percent === undefined} label={name} />
      {work.percent !== undefined && <span className="inline-percent">{percentText(work.percent)}</span>}
      <span className="inline-status">
        <span className="muted" style={SMALL}>
          {detail}
        </span>
      </span>
    </div>
  );
}

const HIDDEN = { visibility: "hidden" } as const;

/** What one card shows of the state: it re-renders when these change, not on another card's progress. */
function cardSlice(state: InstallerState, appId: string) {
  return {
    entry: state.inline[appId],
    selected: state.selected.has(appId),
    background: backgroundWork(state.activeRun, appId),
    online: state.mode !== "offline",
    platform: state.platform,
  };
}

export const AppCard = memo(function AppCard({ app }: { app: CatalogApp }) {
  const { t } = useI18n();
  const store = useInstallerActions();
  const { entry, selected, background, online, platform } = useInstallerSelector(
    (state) => cardSlice(state, app.id),
    sameFields,
  );
  // Being updated or removed here (no result yet), or worked on by another engine.
  const elsewhere = app.busy === true || background !== undefined;
  const busy = (entry !== undefined && entry.status === undefined) || elsewhere;
  const failedUpdate = entry?.kind === "update" && entry.status === "failed";
  const installed = Boolean(app.installedVersion);
  const version = app.installedVersion || app.latestVersion;

  const menu: KebabItem[] = [];
  if (installed) menu.push({ key: "open", label: t("kebab.open"), onSelect: () => store.openApp(app.id) });
  menu.push({
    key: "browser",
    label: t("kebab.openInBrowser"),
    icon: <OpenInBrowserIcon />,
    separatorBefore: installed,
    onSelect: () => store.openInBrowser(app.id),
  });
  if (online) {
    menu.push({
      key: "check",
      label: t("kebab.checkForUpdates"),
      icon: <CheckUpdatesIcon />,
      onSelect: () => void store.checkForUpdates([app.id]),
    });
  }
  if (installed) {
    menu.push({
      key: "uninstall",
      label: t("kebab.uninstall"),
      icon: <UninstallIcon />,
      separatorBefore: true,
      className: "btn-red",
      onSelect: () => store.requestUninstall(app.id),
    });
  }

  let actions: JSX.Element | null = null;
  if (elsewhere) {
    actions = <span className="uninstalling-chip busy-chip">{t("home.busy")}</span>;
  } else if (entry?.kind === "uninstall") {
    actions = (
      <span className="uninstalling-chip">{entry.status ? t(`status.${entry.status}`) : t("home.uninstalling")}</span>
    );
  } else if (entry?.kind === "update" && !entry.status) {
    const finalizing = entry.stage === "install";
    actions = (
      <button
        type="button"
        className="btn"
        disabled={finalizing}
        title={finalizing ? t("home.cancelUnsafeTooltip") : undefined}
        onClick={() => store.requestCancelInline(app.id)}
      >
        {t("uninstall.cancel")}
      </button>
    );
  } else {
    let main: JSX.Element;
    if (failedUpdate || app.updateAvailable) {
      main = (
        <button type="button" className="btn btn-primary" onClick={() => void store.updateApps([app.id])}>
          {failedUpdate ? t("home.updateAgain") : t("home.update")}
        </button>
      );
    } else if (installed) {
      main = (
        <button type="button" className="btn btn-success" onClick={() => store.openApp(app.id)}>
          {t("home.open")}
        </button>
      );
    } else {
      main = (
        <button type="button" className="btn" onClick={() => store.beginInstall([app.id])}>
          {t("home.install")}
        </button>
      );
    }
    actions = (
      <>
        {main}
        <KebabMenu items={menu} />
      </>
    );
  }

  return (
    <div className={selected ? "app-card selected" : "app-card"}>
      <Checkbox
        state={selected ? "checked" : "unchecked"}
        label={app.displayName}
        disabled={busy}
        onChange={() => store.toggleSelect(app.id)}
      />
      <AppIcon id={app.id} />
      <div className="app-main">
        <div className="app-title">
          <span className="app-name">{app.displayName}</span>
          {version && (
            <span className="version-chip" title={installed ? t("home.installedTag") : t("home.versionToInstall")}>
              v{version}
            </span>
          )}
          {installed && !entry && !elsewhere && (
            <span className="installed-tag">
              <CircleCheckIcon size={16} /> {t("home.installedTag")}
            </span>
          )}
          {app.updateAvailable && !entry && !elsewhere && (
            <span className="update-badge">{t("home.updateAvailable", { version: app.latestVersion ?? "" })}</span>
          )}
        </div>
        {/* The update's row is drawn over the hidden description, in the same
            grid cell, so the card keeps its height when an update starts. */}
        <div className="app-under">
          {app.descriptionCode && (
            <div className="app-desc" style={entry?.kind === "update" || background ? HIDDEN : undefined}>
              {t(app.descriptionCode as TranslateKey)}
            </div>
          )}
          {failedUpdate ? (
            <div className="card-update">
              <UpdateProgress entry={entry} name={app.displayName} platform={platform} />
              <UpdateFailure entry={entry} />
            </div>
          ) : background ? (
            <BackgroundProgress work={background} name={app.displayName} platform={platform} />
          ) : (
            entry?.kind === "update" && <UpdateProgress entry={entry} name={app.displayName} platform={platform} />
          )}
        </div>
      </div>
      {actions && (
        // A selected card hides its own buttons (the action bar acts on the
        // selection) but keeps their room, so its text never reflows.
        <div className="app-actions" style={selected && !busy ? HIDDEN : undefined}>
          {actions}
        </div>
      )}
    </div>
  );
});
