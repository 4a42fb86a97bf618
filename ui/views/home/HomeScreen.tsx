import type { CatalogApp } from "../../engine/protocol";
import { useI18n, type Translate, type TranslateKey } from "../../i18n";
import { failureReasonText, isSelectable, useInstaller, type InstallerState, type Notice } from "../../state";
import { Checkbox, type CheckState } from "../frame/Checkbox";
import { Footer } from "../frame/Footer";
import { Renewing } from "../frame/Renewing";
import { HeaderRow } from "../frame/Header";
import { LogExportControl } from "../frame/LogExportControl";
import { appNames } from "../format";
import { checkedAtText } from "../progress-text";
import { CircleCheckIcon, ErrorIcon } from "../../icons";
import { AppCard } from "./AppCard";
import { actionBar, allUpToDate, homeLists, selectionSummary, type ActionKey } from "./derive";
import type { CSSProperties } from "react";
import { HOME_COLUMN, ROW_APART } from "../styles";

const TOOLBAR_LEFT: CSSProperties = { display: "flex", alignItems: "center", gap: 10 };
// A fixed line height keeps the row as high in Tamil (taller letters) as in English.
const SUMMARY: CSSProperties = { fontSize: 15, lineHeight: "20px" };

const GOOD_MARK: CSSProperties = { color: "var(--green)", display: "flex", flexShrink: 0 };

const ids = (apps: readonly CatalogApp[]) => apps.map((app) => app.id);

function ActionErrorAlert() {
  const { t } = useI18n();
  const { actionError, catalog, dismissActionError } = useInstaller();
  if (!actionError) return null;
  const apps = appNames(actionError.apps, catalog);
  // Only removals end here; a code without its own text still names the apps.
  const key = `error.${actionError.code}` as TranslateKey;
  const message = t(key) === key ? t("error.UNINSTALL_FAILED", { apps }) : t(key, { apps });
  return (
    <div className="alert-danger" role="alert">
      <ErrorIcon />
      <div className="alert-body">
        <span className="alert-message">{message}</span>
        <div className="alert-actions">
          <LogExportControl />
          <button type="button" className="link" onClick={dismissActionError}>
            {t("home.dismiss")}
          </button>
        </div>
      </div>
    </div>
  );
}

/** The one line that says the catalogue is the kept copy, since when, and the way to ask again. */
function OfflineNotice() {
  const { t, locale } = useI18n();
  const { mode, checkedAt, sourceError, reconnecting, reconnect } = useInstaller();
  if (mode !== "offline") return null;
  const when = checkedAt ? checkedAtText(checkedAt, locale) : null;
  let text: string;
  if (sourceError && sourceError !== "NETWORK_UNAVAILABLE") {
    const reason = failureReasonText(sourceError, t) ?? t("error.generic");
    text = when ? t("offline.refusedChecked", { reason, when }) : t("offline.refused", { reason });
  } else {
    text = when ? t("offline.noticeChecked", { when }) : t("offline.notice");
  }
  return (
    <div className="offline-notice" role="status">
      <span className="offline-notice-text">{text}</span>
      <button type="button" className="link" disabled={reconnecting} onClick={() => void reconnect()}>
        {reconnecting ? t("progress.CHECKING") : t("action.tryAgain")}
      </button>
    </div>
  );
}

/** The message of a notice, in the reader's language. */
function noticeText(notice: Notice, catalog: InstallerState["catalog"], t: Translate): string {
  switch (notice.type) {
    case "open-failed":
      return t("notice.openFailed", { apps: appNames(notice.apps, catalog) });
    case "browser-failed":
      return t("notice.browserFailed", { apps: appNames(notice.apps, catalog) });
    case "offline-blocked":
      return t("offline.blocked");
    case "up-to-date":
      return t("notice.upToDate");
    case "check-failed":
      return t("notice.checkFailed");
  }
}

/** Why something the user asked for did not happen, or that a check found nothing new. */
function NoticeAlert() {
  const { t } = useI18n();
  const { notice, catalog, dismissNotice } = useInstaller();
  if (!notice) return null;
  const good = notice.type === "up-to-date";
  return (
    <div className={good ? "alert-info" : "alert-danger"} role={good ? "status" : "alert"}>
      {good ? (
        <span style={GOOD_MARK}>
          <CircleCheckIcon size={17} />
        </span>
      ) : (
        <ErrorIcon />
      )}
      <div className="alert-body">
        <span className="alert-message">{noticeText(notice, catalog, t)}</span>
        <div className="alert-actions">
          {notice.type === "check-failed" && <LogExportControl />}
          <button type="button" className="link" onClick={dismissNotice}>
            {t("home.dismiss")}
          </button>
        </div>
      </div>
    </div>
  );
}

export function HomeScreen() {
  const { t } = useI18n();
  const store = useInstaller();
  const { catalog, selected } = store;
  const lists = homeLists(catalog, selected, (app) => !isSelectable(store, app));
  const online = store.mode !== "offline";
  const wizardPaused = store.wizard !== null;
  // A failed update that stays on its card to be updated again is no work in progress.
  const busy = Object.values(store.inline).some((entry) => entry.status === undefined) || wizardPaused;
  const nothingSelected = selected.size === 0;
  const selectable = catalog.filter((app) => isSelectable(store, app));
  const everySelected = selectable.length > 0 && selectable.every((app) => selected.has(app.id));
  const selectAll: CheckState = everySelected ? "checked" : nothingSelected ? "unchecked" : "indeterminate";
  const summary = selectionSummary(lists, selected.size, t);
  const buttons = actionBar({ lists, nothingSelected, wizardPaused, busy, allUpToDate: allUpToDate(catalog) });

  const press: Record<ActionKey, () => void> = {
    finish: store.quit,
    continue: store.continueWizard,
    uninstall: () => store.requestUninstallMany(ids(lists.selectedInstalled)),
    update: () =>
      void store.updateApps(ids(lists.selectedUpdatable.length > 0 ? lists.selectedUpdatable : lists.updatableNow)),
    install: () => store.beginInstall(ids(lists.selectedNew.length > 0 ? lists.selectedNew : lists.notInstalled)),
    openAll: store.openAllApps,
  };

  return (
    <div style={HOME_COLUMN}>
      <HeaderRow heading languageChoice />
      <div style={ROW_APART}>
        <div style={TOOLBAR_LEFT}>
          <Checkbox state={selectAll} label={t("home.selectAll")} onChange={store.toggleSelectAll} />
          {/* A block: loose text in this row reaches no screen reader of the real window. */}
          <div style={SUMMARY}>
            {summary.text}
            {summary.detail && <span className="muted">{summary.detail}</span>}
          </div>
        </div>
        {online && lists.installed.length > 0 && (
          <Renewing name={store.checkingUpdates ? t("home.checkingForUpdates") : t("home.checkForUpdates")}>
            {(ref) => (
              <button
                ref={ref}
                type="button"
                className="link"
                disabled={store.checkingUpdates}
                onClick={() => void store.checkForUpdates()}
              >
                {store.checkingUpdates ? t("home.checkingForUpdates") : t("home.checkForUpdates")}
              </button>
            )}
          </Renewing>
        )}
      </div>
      <OfflineNotice />
      <ActionErrorAlert />
      <NoticeAlert />
      <div className="card-list">
        {catalog.map((app) => (
          <AppCard key={app.id} app={app} />
        ))}
      </div>
      <div className="action-bar">
        {buttons.map((button) => (
          <Renewing key={button.key} name={t(button.label)}>
            {(ref) => (
              <button
                ref={ref}
                type="button"
                className={button.className}
                disabled={!button.enabled}
                onClick={() => press[button.key]()}
              >
                {t(button.label)}
              </button>
            )}
          </Renewing>
        ))}
      </div>
      <Footer helpUrl={store.helpUrl} feedbackUrl={store.feedbackUrl} />
    </div>
  );
}
