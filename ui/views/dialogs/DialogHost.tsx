import type { ReactNode } from "react";
import { useI18n, type TranslateKey } from "../../i18n";
import { useInstaller } from "../../state";
import { appNames } from "../format";
import { InfoIcon, QuestionIcon } from "../../icons";
import { useRoutines } from "../routines";
import { INITIAL_FOCUS, ModalDialog } from "./ModalDialog";

interface DialogBodyProps {
  id: string;
  icon: ReactNode;
  title: string;
  texts: string[];
  secondary?: { label: string; onPress: () => void };
  primary: { label: string; onPress: () => void };
}

function DialogBody({ id, icon, title, texts, secondary, primary }: DialogBodyProps) {
  return (
    <>
      <h2 id={id} style={{ display: "flex", alignItems: "center", gap: 8 }}>
        {icon} {title}
      </h2>
      <div id={`${id}-message`}>
        {texts.map((text, index) => (
          <p key={index} className="dlg-desc">
            {text}
          </p>
        ))}
      </div>
      {/* The secondary choice is the safe one (cancel, keep going): the dialog opens on it. */}
      <div className="dialog-actions">
        {secondary && (
          <button type="button" className="btn" onClick={secondary.onPress} {...{ [INITIAL_FOCUS]: true }}>
            {secondary.label}
          </button>
        )}
        <button
          type="button"
          className="btn btn-primary"
          onClick={primary.onPress}
          {...(secondary ? {} : { [INITIAL_FOCUS]: true })}
        >
          {primary.label}
        </button>
      </div>
    </>
  );
}

/** Draws the one dialog that the store's `dialog` names, over whatever screen shows. */
export function DialogHost() {
  const { t } = useI18n();
  const store = useInstaller();
  const { openExternal } = useRoutines();
  const { dialog } = store;
  if (!dialog) return null;

  switch (dialog.type) {
    case "uninstall":
      return (
        <ModalDialog onClose={store.closeDialog} key="dlg-uninstall" labelledBy="dlg-uninstall" describedBy="dlg-uninstall-message">
          <DialogBody
            id="dlg-uninstall"
            icon={<QuestionIcon />}
            title={t("uninstall.title")}
            texts={[t("uninstall.message", { app: appNames(dialog.apps, store.catalog) })]}
            secondary={{ label: t("uninstall.cancel"), onPress: store.closeDialog }}
            primary={{ label: t("uninstall.confirm"), onPress: () => void store.confirmUninstall() }}
          />
        </ModalDialog>
      );
    case "installer-retired": {
      const { retired } = dialog;
      const first =
        retired.reason === "expired"
          ? t("retired.expired", { date: retired.expiresOn ?? "" })
          : t("retired.sourceUnavailable");
      return (
        <ModalDialog key="dlg-retired" labelledBy="dlg-retired" describedBy="dlg-retired-message">
          <DialogBody
            id="dlg-retired"
            icon={<InfoIcon />}
            title={t("retired.title")}
            texts={[first, t("retired.action")]}
            primary={{ label: t("retired.download"), onPress: () => void openExternal(retired.downloadUrl) }}
          />
        </ModalDialog>
      );
    }
    case "dependency": {
      const frameworks = store.missingFrameworks.map((id) => t(`dependency.fw.${id}` as TranslateKey)).join(", ");
      return (
        <ModalDialog onClose={store.closeDialog} key="dlg-dep" labelledBy="dlg-dep" describedBy="dlg-dep-message">
          <DialogBody
            id="dlg-dep"
            icon={<InfoIcon />}
            title={t("dependency.title")}
            texts={[t("dependency.message", { frameworks })]}
            secondary={{ label: t("dependency.cancel"), onPress: store.closeDialog }}
            primary={{ label: t("dependency.confirm"), onPress: () => void store.confirmDependencyInstall() }}
          />
        </ModalDialog>
      );
    }
    case "cancel-confirm":
      return (
        <ModalDialog onClose={store.closeDialog} key="dlg-cancel" labelledBy="dlg-cancel" describedBy="dlg-cancel-message">
          <DialogBody
            id="dlg-cancel"
            icon={<QuestionIcon />}
            title={t("cancelConfirm.title")}
            texts={[t("cancelConfirm.message")]}
            secondary={{ label: t("cancelConfirm.keepGoing"), onPress: store.closeDialog }}
            primary={{ label: t("cancelConfirm.confirm"), onPress: store.confirmCancel }}
          />
        </ModalDialog>
      );
    case "close-while-running":
      return (
        <ModalDialog onClose={store.closeDialog} key="dlg-close" labelledBy="dlg-close" describedBy="dlg-close-message">
          <DialogBody
            id="dlg-close"
            icon={<QuestionIcon />}
            title={t("closeRunning.title")}
            texts={[t("closeRunning.message")]}
            secondary={{ label: t("closeRunning.keepGoing"), onPress: store.closeDialog }}
            primary={{ label: t("closeRunning.close"), onPress: store.quit }}
          />
        </ModalDialog>
      );
    default:
      return null;
  }
}
