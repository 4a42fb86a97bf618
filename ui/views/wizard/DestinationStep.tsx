import { useEffect, type ReactNode } from "react";
import { useI18n, type MessageKey } from "../../i18n";
import { requiredBytesOf, useInstaller } from "../../state";
import { appNames, formatBytes } from "../format";
import { ErrorIcon } from "../../icons";
import { PathText } from "../frame/PathText";
import { ScreenHeading } from "../frame/ScreenFocus";
import { WizardFooter } from "./WizardFooter";
import { SMALL } from "../styles";

function Kv({ label, children }: { label: MessageKey; children: ReactNode }) {
  const { t } = useI18n();
  return (
    <div className="kv">
      <div className="kv-label">{t(label)}</div>
      <div>{children}</div>
    </div>
  );
}

export function DestinationStep() {
  const { t } = useI18n();
  const store = useInstaller();
  const { wizard, catalog, platform, checkDisk } = store;

  // The free space is measured afresh every time the step is shown.
  useEffect(() => {
    void checkDisk();
  }, [checkDisk]);

  if (!wizard) return null;
  const apps = wizard.apps.map((id) => catalog.find((app) => app.id === id));
  const downloadBytes = apps.reduce((sum, app) => sum + (app?.sizeBytes ?? 0), 0);
  const requiredBytes = apps.reduce((sum, app) => sum + requiredBytesOf(app), 0);
  const movable = store.capabilities.includes("install-dir") && apps.every((app) => app?.source !== "appstore");

  return (
    <>
      <ScreenHeading level={2} className="wizard-title">
        {t("wizard.destination.title")}
      </ScreenHeading>
      <Kv label="wizard.destination.appsSelected">
        <strong>{appNames(wizard.apps, catalog)}</strong>{" "}
        <button type="button" className="link link-inline" onClick={store.customise}>
          {t("wizard.destination.customise")}
        </button>
      </Kv>
      {store.mode !== "offline" && (
        <Kv label="wizard.destination.downloadSize">
          <strong>{formatBytes(downloadBytes, platform)}</strong>
        </Kv>
      )}
      <Kv label="wizard.destination.spaceRequired">
        <strong>{formatBytes(requiredBytes, platform)}</strong>
      </Kv>
      <Kv label="wizard.destination.location">
        <strong>
          <PathText path={wizard.installDir} />
        </strong>{" "}
        {movable ? (
          <>
            <button type="button" className="link link-inline" onClick={() => void store.changeInstallDir()}>
              {t("wizard.destination.change")}
            </button>
            {wizard.installDir !== store.defaultInstallDir && (
              <button
                type="button"
                className="link link-inline"
                style={{ marginLeft: 8 }}
                onClick={() => void store.resetInstallDir()}
              >
                {t("wizard.destination.reset")}
              </button>
            )}
          </>
        ) : (
          <span className="muted" style={SMALL} title={t("wizard.destination.locationFixed")}>
            {t("wizard.destination.locationFixedShort")}
          </span>
        )}
      </Kv>
      {wizard.freeBytes !== undefined && (
        <Kv label="wizard.destination.available">
          <strong>{formatBytes(wizard.freeBytes, platform)}</strong>
        </Kv>
      )}
      {(wizard.unwritable || wizard.insufficientSpace) && (
        <div className="alert-danger" role="alert">
          <ErrorIcon />
          <span className="alert-message">
            {t(wizard.unwritable ? "wizard.destination.notWritable" : "wizard.destination.insufficientSpace")}
          </span>
        </div>
      )}
      <WizardFooter
        secondary={
          <button type="button" className="btn" onClick={store.wizardBack}>
            {t("wizard.goBack")}
          </button>
        }
        primary={
          <button
            type="button"
            className="btn btn-primary"
            disabled={wizard.insufficientSpace || wizard.unwritable === true}
            onClick={() => void store.wizardInstall()}
          >
            {t("wizard.install")}
          </button>
        }
      />
    </>
  );
}
