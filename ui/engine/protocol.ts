// The installer engine's wire protocol: verbs, records, vocabularies and
// control lines, written once. Everything the engine writes is outside input,
// so records are read through the guards in records.ts before anyone uses them.

export const VERBS = ["hello", "check-updates", "run", "disk-free", "export-logs"] as const;
export type Verb = (typeof VERBS)[number];

export type RunAction = "install" | "update" | "uninstall";

export const STAGES = ["download", "install", "uninstall"] as const;
export type Stage = (typeof STAGES)[number];

/** The seven outcomes the engine reports for one app of a run. */
export const TERMINAL_STATUSES = [
  "installed",
  "updated",
  "uninstalled",
  "already_absent",
  "failed",
  "skipped",
  "cancelled",
] as const;
export type TerminalStatus = (typeof TERMINAL_STATUSES)[number];
/** The page's own status for an app of a run that has no result yet. */
export type AppStatus = TerminalStatus | "pending";

export const DETAIL_CODES = [
  "CHECKING",
  "DOWNLOADING",
  "RETRYING_DOWNLOAD",
  "VERIFYING",
  "INSTALLING",
  "UNINSTALLING",
] as const;
export type DetailCode = (typeof DETAIL_CODES)[number];

export const ERROR_CODES = [
  "DOWNLOAD_FAILED",
  "INSTALL_FAILED",
  "NETWORK_UNAVAILABLE",
  "METADATA_INVALID",
  "METADATA_EXPIRED",
  "FILE_SAVE_FAILED",
  "PACKAGE_NOT_FOUND",
  "UNTRUSTED_SOURCE",
  "VERIFY_FAILED",
  "GATEKEEPER_FAILED",
  "SIGNATURE_FAILED",
  "SOURCE_UNAVAILABLE",
  "ENGINE_EXITED",
  "DISK_SPACE",
  "NOT_COMPATIBLE",
  "UAC_DECLINED",
  "CANCELLED",
  "UNINSTALL_PERMISSION_DENIED",
  "UNINSTALL_AUTH_CANCELLED",
  "UNINSTALL_FAILED",
  "FILESYSTEM_ERROR",
  "LOCATION_NOT_WRITABLE",
] as const;
export type KnownErrorCode = (typeof ERROR_CODES)[number];
/**
 * The page's own code for an app result whose status it does not know. It has
 * no text of its own, so the app reads as failed for a reason not known.
 */
export const UNKNOWN_STATUS = "UNKNOWN_STATUS";
/** Engines may send codes the page has no text for; those read as generic failures. */
export type ErrorCode = KnownErrorCode | (string & {});

export const CAPABILITIES = [
  "install",
  "update",
  "uninstall",
  "check-updates",
  "offline",
  "export-logs",
  "install-dir",
  "skip-terms",
] as const;
export type Capability = (typeof CAPABILITIES)[number];

export const FRAMEWORK_IDS = ["vclibs", "winappruntime"] as const;
export type FrameworkId = (typeof FRAMEWORK_IDS)[number];

export interface Release {
  version: string;
  date: string;
  notes: string[];
}

export interface ReleaseNotes {
  product: string;
  version: string;
  releases: Release[];
}

export interface RetirementNotice {
  /** "expired", or anything else for a download source that has moved. */
  reason: string;
  expiresOn?: string;
  downloadUrl: string;
}

/** One app of the suite as the catalogue lists it. */
export interface CatalogApp {
  id: string;
  displayName: string;
  descriptionCode?: string;
  iconName: string;
  /** null when the app is not installed (absent and empty read as null). */
  installedVersion: string | null;
  latestVersion: string | null;
  updateAvailable: boolean;
  sizeBytes: number | null;
  requiredBytes?: number | null;
  source: string | null;
  installedPath: string | null;
  webUrl?: string;
  releaseNotes?: ReleaseNotes;
  /** The store's own mark: an update check supplied this app's size. */
  sizeProbed?: boolean;
  /** Another engine is working on this app (a run that outlived its window). */
  busy?: boolean;
}

/** Fresh facts for one app; an absent field leaves the catalogue alone. */
export interface AppUpdate {
  id: string;
  latestVersion?: string | null;
  updateAvailable?: boolean;
  installedVersion?: string | null;
  source?: string | null;
  installedPath?: string | null;
  sizeBytes?: number | null;
  requiredBytes?: number | null;
  releaseNotes?: ReleaseNotes;
}

export interface HelloRecord {
  v: 1;
  type: "hello";
  engineVersion?: string;
  protocolVersion?: number;
  platform: string;
  mode: string;
  capabilities: string[];
  defaultInstallDir?: string;
  installScope?: string | null;
  helpUrl?: string;
  feedbackUrl?: string;
  installerRetired?: RetirementNotice;
  apps: CatalogApp[];
}

export interface UpdateCheckResultRecord {
  v: 1;
  type: "update-check-result";
  apps: AppUpdate[];
  missingFrameworks?: string[];
  installerRetired?: RetirementNotice;
}

export interface StageRecord {
  v: 1;
  type: "stage";
  app: string;
  stage: string;
  index?: number;
  total?: number;
}

export interface DetailArgs {
  downloadedBytes?: number;
  totalBytes?: number;
}

export interface ProgressRecord {
  v: 1;
  type: "progress";
  app: string;
  percent: number;
  indeterminate: boolean;
  detailCode?: string;
  detailArgs?: DetailArgs;
}

export interface AppResultRecord {
  v: 1;
  type: "app-result";
  app: string;
  status: TerminalStatus;
  errorCode: ErrorCode | null;
  installedPath: string | null;
  installedVersion?: string;
}

export interface DoneRecord {
  v: 1;
  type: "done";
  action?: string;
  exitCode: number;
  results: AppResultRecord[];
  installerRetired?: RetirementNotice;
  /** Why the operation ended without its result (a damaged state file, a usage error). */
  error?: string;
}

export interface DiskFreeResultRecord {
  v: 1;
  type: "disk-free-result";
  freeBytes: number;
  /** False when the location cannot be written to; absent means writable. */
  writable: boolean;
}

export interface ExportLogsResultRecord {
  v: 1;
  type: "export-logs-result";
  path: string | null;
  errorCode: string | null;
}

export type EngineRecord =
  | HelloRecord
  | UpdateCheckResultRecord
  | StageRecord
  | ProgressRecord
  | AppResultRecord
  | DoneRecord
  | DiskFreeResultRecord
  | ExportLogsResultRecord;

export type RecordType = EngineRecord["type"];

/** Lines written to the engine's standard input during a run (by the host). */
export type ControlLine =
  | { type: "cancel"; app?: string }
  | { type: "prompt-response"; id: string; answer: string };

/** The request of one install, update or uninstall run. */
export interface RunRequest {
  action: RunAction;
  apps: string[];
  installDir?: string;
}

export function isTerminalStatus(value: unknown): value is TerminalStatus {
  return typeof value === "string" && (TERMINAL_STATUSES as readonly string[]).includes(value);
}
