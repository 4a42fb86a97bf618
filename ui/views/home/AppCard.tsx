import { memo, useLayoutEffect, useRef } from "react";
import type { ActiveRunApp, CatalogApp } from "../../engine/protocol";
import { useI18n, type TranslateKey } from "../../i18n";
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
import { Renewing } from "../frame/Renewing";
import { ProgressBar } from "../frame/ProgressBar";
import { StatusTag } from "../frame/StatusTag";
import { downloadDetailText, percentText, progressDetailText } from "../format";
import { transferText } from "../progress-text";
import { AppIcon, CheckUpdatesIcon, CircleCheckIcon, ErrorIcon, OpenInBrowserIcon, UninstallIcon } from "../../icons";
import { FOCUS_FALLBACK, FOCUS_HOME } from "../frame/ScreenFocus";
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
      {!entry.indeterminate && <div className="inline-percent">{percentText(entry.percent)}</div>}
      <div className="inline-status">
        {entry.status ? (
          <StatusTag status={entry.status} />
        ) : (
          <span className="muted" style={SMALL}>
            {detail}
          </span>
        )}
      </div>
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

/**
 * Keeps the keyboard focus in a card whose focused control went away with a
 * change of its own (Update turning into Cancel, the menu giving way to
 * "Uninstalling..."): on the card's first enabled button, else on its name.
 */
function useFocusKeptInCard() {
  const card = useRef<HTMLDivElement>(null);
  const focused = useRef<Element | null>(null);
  useLayoutEffect(() => {
    const lost = focused.current !== null && !focused.current.isConnected;
    const active = document.activeElement;
    if (!lost || (active !== null && active !== document.body)) return;
    const target =
      card.current?.querySelector<HTMLElement>(".app-actions button:not([disabled])") ??
      card.current?.querySelector<HTMLElement>(".app-name");
    target?.focus({ preventScroll: true });
    focused.current = target ?? null;
  });
  const onFocus = (event: { target: Element }) => {
    focused.current = event.target;
  };
  return { card, onFocus };
}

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
  const name = app.displayName;
  const { card, onFocus } = useFocusKeptInCard();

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
    actions = <div className="uninstalling-chip busy-chip">{t("home.busy")}</div>;
  } else if (entry?.kind === "uninstall") {
    actions = (
      <div className="uninstalling-chip">{entry.status ? t(`status.${entry.status}`) : t("home.uninstalling")}</div>
    );
  } else if (entry?.kind === "update" && !entry.status) {
    const finalizing = entry.stage === "install";
    actions = (
      <button
        type="button"
        className="btn"
        aria-label={t("card.cancelUpdate", { app: name })}
        disabled={finalizing}
        title={finalizing ? t("home.cancelUnsafeTooltip") : undefined}
        onClick={() => store.requestCancelInline(app.id)}
      >
        {t("uninstall.cancel")}
      </button>
    );
  } else {
    let main: { className: string; name: string; text: string; onPress: () => void };
    if (failedUpdate || app.updateAvailable) {
      main = {
        className: "btn btn-primary",
        name: t(failedUpdate ? "card.updateAgain" : "card.update", { app: name }),
        text: failedUpdate ? t("home.updateAgain") : t("home.update"),
        onPress: () => void store.updateApps([app.id]),
      };
    } else if (installed) {
      main = {
        className: "btn btn-success",
        name: t("card.open", { app: name }),
        text: t("home.open"),
        onPress: () => store.openApp(app.id),
      };
    } else {
      main = {
        className: "btn",
        name: t("card.install", { app: name }),
        text: t("home.install"),
        onPress: () => store.beginInstall([app.id]),
      };
    }
    actions = (
      <>
        <Renewing name={main.name}>
          {(ref) => (
            <button ref={ref} type="button" className={main.className} aria-label={main.name} onClick={main.onPress}>
              {main.text}
            </button>
          )}
        </Renewing>
        <KebabMenu items={menu} label={t("card.moreOptions", { app: name })} />
      </>
    );
  }

  return (
    <div ref={card} className={selected ? "app-card selected" : "app-card"} onFocus={onFocus} {...{ [FOCUS_HOME]: true }}>
      <Checkbox
        state={selected ? "checked" : "unchecked"}
        label={app.displayName}
        disabled={busy}
        onChange={() => store.toggleSelect(app.id)}
      />
      <AppIcon id={app.id} />
      <div className="app-main">
        <div className="app-title">
          {/* Blocks, not spans: WebKitGTK leaves loose text in a flex row out of
              what screen readers get. The name is the card's heading, which
              takes the focus when the card's last control goes. */}
          <h2 className="app-name" tabIndex={-1} {...{ [FOCUS_FALLBACK]: true }}>
            {app.displayName}
          </h2>
          {version && (
            <div className="version-chip" title={installed ? t("home.installedTag") : t("home.versionToInstall")}>
              v{version}
            </div>
          )}
          {installed && !entry && !elsewhere && (
            <div className="installed-tag">
              <CircleCheckIcon size={16} /> {t("home.installedTag")}
            </div>
          )}
          {app.updateAvailable && !entry && !elsewhere && (
            <div className="update-badge">{t("home.updateAvailable", { version: app.latestVersion ?? "" })}</div>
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
