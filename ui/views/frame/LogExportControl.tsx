import { useI18n } from "../../i18n";
import { useInstaller } from "../../state";
import { CircleCheckIcon, FolderIcon, Spinner } from "../../icons";
import { useRoutines } from "../routines";
import { PathText } from "./PathText";

/**
 * The way into the log export, and its outcome; nothing without the engine's
 * "export-logs", unless `offered` (where the engine could not say what it can).
 */
export function LogExportControl({ className = "link", offered = false }: { className?: string; offered?: boolean }) {
  const { t } = useI18n();
  const { capabilities, logExport, exportLogs } = useInstaller();
  const { revealInFolder } = useRoutines();
  if (!offered && !capabilities.includes("export-logs")) return null;
  if (logExport?.status === "running") {
    return (
      <button type="button" className={className} disabled>
        <Spinner size={14} /> {t("logs.exporting")}
      </button>
    );
  }
  if (logExport?.status === "done") {
    const { path } = logExport;
    return (
      <div className="log-export" role="status" aria-label={t("logs.exported", { path })}>
        <span className="log-export-badge" aria-hidden="true">
          <CircleCheckIcon size={17} />
        </span>
        <span className="log-export-text">
          <span className="log-export-title">{t("logs.exportedTitle")}</span>
          <span className="log-export-path">
            <PathText path={path} />
          </span>
        </span>
        <button type="button" className={className} onClick={() => void revealInFolder(path)}>
          <FolderIcon /> {t("logs.showInFolder")}
        </button>
      </div>
    );
  }
  return (
    <button type="button" className={className} onClick={() => void exportLogs()}>
      {logExport?.status === "failed" ? t("logs.exportRetry") : t("logs.export")}
    </button>
  );
}
