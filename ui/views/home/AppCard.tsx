import type { CatalogApp } from "../../engine/protocol";
import { useLayoutEffect, useRef } from "react";
import { useI18n, type TranslateKey } from "../../i18n";
import { isInlineBusy, useInstaller, type InlineEntry } from "../../state";
import { Checkbox } from "../frame/Checkbox";
import { Renewing } from "../frame/Renewing";
import { ProgressBar } from "../frame/ProgressBar";
import { StatusTag } from "../frame/StatusTag";
import { downloadDetailText, percentText, progressDetailText } from "../format";
import { AppIcon, CheckUpdatesIcon, CircleCheckIcon, OpenInBrowserIcon, UninstallIcon } from "../../icons";
import { FOCUS_FALLBACK, FOCUS_HOME } from "../frame/ScreenFocus";
import { KebabMenu, type KebabItem } from "./KebabMenu";
import { SMALL } from "../styles";

function UpdateProgress({ entry, name }: { entry: InlineEntry; name: string }) {
  const { t } = useI18n();
  const { platform } = useInstaller();
  let detail: string | null = null;
  if (!entry.status) {
    detail =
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

export function AppCard({ app }: { app: CatalogApp }) {
  const { t } = useI18n();
  const store = useInstaller();
  const entry = store.inline[app.id];
  // Being updated or removed here (no result yet), or worked on by another engine.
  const busy = isInlineBusy(store.inline, app.id) || app.busy === true;
  const failedUpdate = entry?.kind === "update" && entry.status === "failed";
  const installed = Boolean(app.installedVersion);
  const selected = store.selected.has(app.id);
  const version = app.installedVersion || app.latestVersion;
  const online = store.mode !== "offline";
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
  if (app.busy) {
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
          {installed && !entry && !app.busy && (
            <div className="installed-tag">
              <CircleCheckIcon size={16} /> {t("home.installedTag")}
            </div>
          )}
          {app.updateAvailable && !entry && !app.busy && (
            <div className="update-badge">{t("home.updateAvailable", { version: app.latestVersion ?? "" })}</div>
          )}
        </div>
        {/* The update's row is drawn over the hidden description, in the same
            grid cell, so the card keeps its height when an update starts. */}
        <div className="app-under">
          {app.descriptionCode && (
            <div className="app-desc" style={entry?.kind === "update" ? HIDDEN : undefined}>
              {t(app.descriptionCode as TranslateKey)}
            </div>
          )}
          {entry?.kind === "update" && <UpdateProgress entry={entry} name={app.displayName} />}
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
}
