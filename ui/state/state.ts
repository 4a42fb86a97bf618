// The one state record of the page and the actions that change it.

import { BUILT_IN_FEEDBACK_URL, BUILT_IN_HELP_URL } from "../engine/addresses";
import type { TransferTrack } from "./transfer";
import type {
  AppStatus,
  CatalogApp,
  DetailArgs,
  ActiveRun,
  DoneRecord,
  RetirementNotice,
  TerminalStatus,
} from "../engine/protocol";

export type Phase = "welcome" | "loading" | "home" | "wizard";
export type WizardStep = "terms" | "destination" | "installation" | "finish";
export type WizardAction = "install" | "update";

/** One app's row of the wizard's installation step. */
export interface ProgressEntry {
  percent: number;
  indeterminate: boolean;
  status: AppStatus;
  stage?: string;
  detailCode?: string;
  detailArgs?: DetailArgs;
  errorCode?: string;
  /** The download's counts over time, while the engine reports them. */
  transfer?: TransferTrack;
}

export interface WizardRecord {
  action: WizardAction;
  apps: string[];
  step: WizardStep;
  agreed: boolean;
  installDir: string;
  insufficientSpace: boolean;
  /** The last check found that `installDir` cannot be written to. */
  unwritable?: boolean;
  /** Free bytes at `installDir`, when the last check could measure them. */
  freeBytes?: number;
  progress: Readonly<Record<string, ProgressEntry>>;
  /** The run's final record, once it has ended. */
  done?: DoneRecord;
  cancelRequested?: boolean;
  /**
   * The run that belongs to this wizard. Records and results of any other run
   * (one abandoned with "Go back") never touch the wizard.
   */
  runId?: number;
  /** The whole run's downloaded bytes over time, once every app's size is known. */
  transfer?: TransferTrack;
}

/** An update or removal running on an app card of the home screen. */
export interface InlineEntry {
  kind: "update" | "uninstall";
  percent: number;
  indeterminate: boolean;
  stage?: string;
  detailCode?: string;
  detailArgs?: DetailArgs;
  status?: TerminalStatus;
  /** Why the update or removal failed. */
  errorCode?: string;
  transfer?: TransferTrack;
  /** The run that owns this entry; a later run for the same app takes it over. */
  runId: number;
}

export type CancelScope = "wizard" | "inline" | "back-install" | "back-home";

export type DialogRecord =
  | { type: "installer-retired"; retired: RetirementNotice }
  | { type: "dependency" }
  | { type: "cancel-confirm"; scope: Exclude<CancelScope, "inline"> }
  | { type: "cancel-confirm"; scope: "inline"; app: string }
  | { type: "uninstall"; apps: string[] }
  | { type: "close-while-running" };

/** Failed removals, gathered under one error code. */
export interface ActionError {
  code: string;
  apps: string[];
}

export type LogExport = { status: "running" } | { status: "done"; path: string } | { status: "failed" };

/** A short message about something the user asked for that could not be done. */
export type Notice =
  | { type: "open-failed" | "browser-failed"; apps: string[] }
  /** Install or Update pressed while the download server cannot be reached. */
  | { type: "offline-blocked" }
  /** A check the user asked for found no update. */
  | { type: "up-to-date" }
  /** A check the user asked for failed; `apps` empty for all of them. */
  | { type: "check-failed"; apps: string[] };

export interface InstallerState {
  phase: Phase;
  loadingError: string | null;
  catalog: CatalogApp[];
  platform: string;
  mode: string;
  /** When the catalogue in use was last verified from the release source, when known. */
  checkedAt: string | null;
  /** Offline only: why the source could not be used. */
  sourceError: string | null;
  /** The page is asking the engine again whether the source answers. */
  reconnecting: boolean;
  /** A run of another engine process still going, as the last "hello" reported it. */
  activeRun: ActiveRun | null;
  capabilities: string[];
  defaultInstallDir: string;
  installScope: string | null;
  helpUrl: string;
  feedbackUrl: string;
  selected: ReadonlySet<string>;
  wizard: WizardRecord | null;
  inline: Readonly<Record<string, InlineEntry>>;
  dialog: DialogRecord | null;
  checkingUpdates: boolean;
  missingFrameworks: string[];
  actionError: ActionError | null;
  logExport: LogExport | null;
  notice: Notice | null;
}

export const DEFAULT_INSTALL_DIR = "/Applications";

export const initialState: InstallerState = Object.freeze({
  phase: "welcome",
  loadingError: null,
  catalog: [],
  platform: "macos",
  mode: "online",
  checkedAt: null,
  sourceError: null,
  reconnecting: false,
  activeRun: null,
  capabilities: [],
  defaultInstallDir: DEFAULT_INSTALL_DIR,
  installScope: null,
  helpUrl: BUILT_IN_HELP_URL,
  feedbackUrl: BUILT_IN_FEEDBACK_URL,
  selected: new Set<string>(),
  wizard: null,
  inline: {},
  dialog: null,
  checkingUpdates: false,
  missingFrameworks: [],
  actionError: null,
  logExport: null,
  notice: null,
});

/**
 * Every action of the store, in the order the views receive them. Actions that
 * talk to the engine return a promise that settles when their work has been
 * applied; it never rejects.
 */
export interface InstallerActions {
  start(): Promise<void>;
  toggleSelect(appId: string): void;
  toggleSelectAll(): void;
  beginInstall(appIds: readonly string[], action?: WizardAction): void;
  setAgreed(agreed: boolean): void;
  wizardNext(): void;
  wizardBack(): void;
  wizardInstall(): Promise<void>;
  confirmDependencyInstall(): Promise<void>;
  changeInstallDir(): Promise<void>;
  resetInstallDir(): Promise<void>;
  checkDisk(): Promise<void>;
  backFromInstall(): void;
  backToHome(): void;
  requestBackFromInstall(): void;
  requestBackToHome(): void;
  continueWizard(): void;
  customise(): void;
  finishWizard(): Promise<void>;
  /** Runs the finished wizard's action again for its failed and cancelled apps, in the same location. */
  retryFailed(): Promise<void>;
  updateApps(appIds: readonly string[]): Promise<void>;
  requestCancelWizard(): void;
  requestCancelInline(appId: string): void;
  confirmCancel(): void;
  requestUninstall(appId: string): void;
  requestUninstallMany(appIds: readonly string[]): void;
  confirmUninstall(): Promise<void>;
  /** These three tell the user (`notice`) when nothing could be opened. */
  openApp(appId: string): Promise<void>;
  openAllApps(): Promise<void>;
  quit(): void;
  /** The user closes the window while a run is going: the page asks first. */
  windowCloseRequested(): void;
  openInBrowser(appId: string): Promise<void>;
  /** No list (or an empty one) checks every app. */
  checkForUpdates(appIds?: readonly string[]): Promise<void>;
  /** "Try again" of the offline notice: asks the engine at once whether the source answers. */
  reconnect(): Promise<void>;
  closeDialog(): void;
  dismissActionError(): void;
  dismissNotice(): void;
  exportLogs(): Promise<void>;
}

/** What `useInstaller` gives a view: the state record plus the actions. */
export type InstallerValue = InstallerState & InstallerActions;
