// The English catalogue: the reference language and the fallback for every key.
// Its keys define `MessageKey`, so a misspelt key fails the type check.
export const en = {
  "brand.kelo": "Kelo",
  "brand.office": "Office",

  // The language choice names each language in its own script, the same in
  // every language; a document shown in another language than the page says so.
  "language.choice": "Language",
  "language.en": "English",
  "language.ta": "தமிழ்",
  "wizard.termsInEnglish": "These terms are available in English only.",

  "welcome.title": "Welcome to\nKelo Office Desktop Apps",
  "welcome.subtitle":
    "A complete productivity platform designed to help teams create and manage content collaboratively.",
  "welcome.appsIncluded": "Apps included in Kelo Office:",
  "welcome.start": "Start",

  "home.selectAll": "Select All",
  "home.selectedCount": "{count} apps selected",
  "home.selectedCountOne": "1 app selected",
  "home.selectedUpdateCount": "{count} updates available",
  "home.selectedUpdateCountOne": "1 update available",
  "home.selectedInstalledCount": "{count} already installed",
  "home.selectedInstalledCountOne": "1 already installed",
  "home.checkForUpdates": "Check for updates",
  "home.checkingForUpdates": "Checking for updates...",
  "home.install": "Install",
  "home.installAll": "Install All",
  "home.installSelected": "Install Selected",
  "home.updateAll": "Update All",
  "home.updateSelected": "Update Selected",
  "home.continueInstallation": "Continue Installation",
  "home.open": "Open",
  "home.openAll": "Open All",
  "home.finish": "Finish",
  "home.update": "Update",
  "home.updateAvailable": "Update Available - v{version}",
  "home.uninstalling": "Uninstalling...",
  "home.updating": "Updating...",
  "home.helpDocumentation": "User Guide",
  "home.provideFeedback": "Provide Feedback",
  "home.installedTag": "Installed on this device",
  "home.versionToInstall": "Version that will be installed",
  "home.cancelUnsafeTooltip": "The update is being finalized and can no longer be cancelled safely.",
  "home.dismiss": "Dismiss",

  "kebab.open": "Open",
  "kebab.openInBrowser": "Open in Browser",
  "kebab.checkForUpdates": "Check for Updates",
  "kebab.uninstall": "Uninstall",

  "wizard.backToHome": "Back to Home",
  "wizard.step.terms": "Terms & Conditions",
  "wizard.step.destination": "Installation Location",
  "wizard.step.installation": "Installation Status",
  "wizard.step.finish": "Finish",
  "wizard.continue": "Continue",
  "wizard.goBack": "Go back",
  "wizard.install": "Install",
  "wizard.agree": "I have read and agree to the Terms and Conditions.",
  "wizard.scrollToAccept": "Please scroll to the end of the terms to continue.",
  "wizard.destination.title": "Select Installation Location",
  "wizard.destination.appsSelected": "Applications Selected:",
  "wizard.destination.customise": "Customise",
  "wizard.destination.downloadSize": "Estimated Download Size:",
  "wizard.destination.spaceRequired": "Estimated Space Required:",
  "wizard.destination.installFor": "Install for:",
  "wizard.destination.scopeUser": "You only (current user)",
  "wizard.destination.scopeMachine": "All users of this computer",
  "wizard.destination.scopeMachineNote": "Administrator approval is required.",
  "wizard.destination.scopeMachineSignIn":
    "Kelo Tabulo and Kelo Vistro become available to other users at their next sign-in.",
  "wizard.destination.location": "Installation Location:",
  "wizard.destination.change": "Change",
  "wizard.destination.reset": "Reset to default",
  "wizard.destination.locationFixedShort": "Fixed (App Store)",
  "wizard.destination.locationFixed":
    "App Store apps always install to /Applications and can't be relocated.",
  "wizard.destination.available": "Available on This Drive:",
  "wizard.destination.insufficientSpace":
    "The selected drive does not have sufficient size. Please select a different location.",
  "wizard.installation.title": "Installation",
  "wizard.installation.cancel": "Cancel Installation",
  "wizard.installation.installing": "Installing...",
  "wizard.installation.waiting": "Waiting...",
  "wizard.finish.success": "Installation Success!",
  "wizard.finish.partial": "Some apps were not installed",
  "wizard.finish.cancelled": "Installation Cancelled",
  "wizard.finish.finalizing": "Finishing up...",
  "wizard.finish.summaryCount": "{count} {label}",
  "wizard.finish.done": "Done",

  "cancelConfirm.title": "Confirm Cancellation",
  "cancelConfirm.message":
    "If you cancel the installation now, you will have to start from the beginning again. Are you sure you want to cancel?",
  "cancelConfirm.keepGoing": "Continue Installation",
  "cancelConfirm.confirm": "Cancel Installation",
  "closeRunning.title": "Still working on your apps",
  "closeRunning.message":
    "If you close the installer now, the work goes on in the background and finishes on its own. Open the installer again to see how it ended.",
  "closeRunning.keepGoing": "Keep Window Open",
  "closeRunning.close": "Close and Finish in Background",
  "uninstall.title": "Confirm Uninstall",
  "uninstall.message":
    "Uninstalling {app} will delete all user preferences and settings specific to them. This action cannot be undone. So, are you sure you want to uninstall the app(s)?",
  "uninstall.cancel": "Cancel",
  "uninstall.confirm": "Uninstall",
  "dependency.title": "Install required components",
  "dependency.message":
    "The apps you selected need these Microsoft runtime components, which aren't installed on this PC: {frameworks}. They will be installed first. Continue?",
  "dependency.confirm": "Yes, install",
  "dependency.cancel": "Cancel",
  "dependency.fw.vclibs": "Visual C++ Libraries",
  "dependency.fw.winappruntime": "Windows App Runtime",
  "retired.title": "This installer is out of date",
  "retired.expired": "It expired on {date}, so it can no longer fetch the apps.",
  "retired.sourceUnavailable":
    "The place it downloads the apps from has moved, so it can no longer fetch them.",
  "retired.action": "Download a current installer to continue.",
  "retired.download": "Get the latest installer",

  "progress.CHECKING": "Checking...",
  "progress.DOWNLOADING": "Downloading...",
  "progress.downloadedOf": "{downloaded} of {total}",
  "progress.RETRYING_DOWNLOAD": "Retrying download...",
  "progress.VERIFYING": "Verifying...",
  "progress.INSTALLING": "Installing...",
  "progress.UNINSTALLING": "Uninstalling...",

  "status.pending": "Waiting...",
  "status.installed": "Installed",
  "status.updated": "Updated",
  "status.uninstalled": "Uninstalled",
  "status.already_absent": "Not installed",
  "status.skipped": "Already installed",
  "status.failed": "Failed",
  "status.cancelled": "Cancelled",

  "logs.export": "Export logs",
  "logs.exportRetry": "Retry export",
  "logs.exporting": "Collecting logs…",
  "logs.exported": "Logs saved to {path}",
  "logs.exportedTitle": "Log bundle saved",
  "logs.showInFolder": "Show in folder",

  "app.scribo.desc": "Create, edit, and manage documents from the comfort of your PC.",
  "app.tabulo.desc": "Create, analyze, and manage spreadsheets on your desktop.",
  "app.vistro.desc": "Build and deliver great presentations on your desktop.",
  "app.pagino.desc": "Edit, annotate, and secure PDFs; split and merge PDFs on your PC.",

  "error.DOWNLOAD_FAILED": "Download failed. Check your connection and try again.",
  "error.INSTALL_FAILED": "Installation failed. See the installer log for details.",
  "error.NETWORK_UNAVAILABLE":
    "Couldn't reach the download server. Check your connection and try again.",
  "error.METADATA_INVALID":
    "The download server sent something unreadable. Try again in a few minutes.",
  "error.METADATA_EXPIRED":
    "The download server's list of apps is out of date, so it wasn't used. Try again later.",
  "error.FILE_SAVE_FAILED":
    "Couldn't save the download. Check that there's free space and try again.",
  "error.PACKAGE_NOT_FOUND": "This app isn't available from this installer.",
  "error.UNTRUSTED_SOURCE": "The download came from an untrusted location, so it was blocked.",
  "error.VERIFY_FAILED": "The download didn't pass its integrity check, so it wasn't installed.",
  "error.GATEKEEPER_FAILED": "macOS couldn't verify the download, so it wasn't installed.",
  "error.SIGNATURE_FAILED": "The download isn't correctly signed, so it wasn't installed.",
  "error.SOURCE_UNAVAILABLE":
    "The place it downloads the apps from has moved. Get the latest installer.",
  "error.ENGINE_EXITED": "The installer stopped before it finished. Try again.",
  "error.DISK_SPACE": "There isn't enough free disk space.",
  "error.NOT_COMPATIBLE": "This app isn't compatible with this computer.",
  "error.UAC_DECLINED": "Permission was declined, so nothing was installed.",
  "error.CANCELLED": "It was cancelled before it finished, so it wasn't installed.",
  "error.UNINSTALL_PERMISSION_DENIED":
    "Couldn't remove {apps}. macOS is withholding App Management permission — open System Settings → Privacy & Security → App Management and enable it for this installer, then try again.",
  "error.UNINSTALL_AUTH_CANCELLED":
    "Couldn't remove {apps} — the password prompt was cancelled. Nothing was changed, so you can try again.",
  "error.UNINSTALL_FAILED": "Couldn't remove {apps}. See the installer log for details.",
  "error.generic": "Something went wrong.",

  // Failures the user can act on: a catalogue that did not load, retries,
  // an unwritable location, apps worked on elsewhere, openers that failed.
  "loading.failed": "The apps couldn't be loaded.",
  "action.tryAgain": "Try again",
  "wizard.finish.failed": "No apps were installed",
  "home.updateAgain": "Update again",
  "home.busy": "Working in the background...",
  "wizard.destination.notWritable":
    "This location can't be written to. Please select a different location.",
  "error.LOCATION_NOT_WRITABLE":
    "The install location can't be written to, so nothing was installed. Choose another folder.",
  "notice.openFailed": "Couldn't open {apps}.",
  "notice.browserFailed": "Couldn't open {apps} in the browser.",

  // Names for screen readers: a card's controls name their app, and the few
  // controls that show only an icon or nothing at all have a name too.
  "card.install": "Install {app}",
  "card.open": "Open {app}",
  "card.update": "Update {app}",
  "card.updateAgain": "Update again: {app}",
  "card.cancelUpdate": "Cancel the update of {app}",
  "card.moreOptions": "More options for {app}",
  "dialog.close": "Close",
  "wizard.steps": "Installation steps",
  "wizard.stepDone": "completed",
  "wizard.stepCurrent": "current step",
  "wizard.stepNotYet": "not started yet",
  "loading.label": "Loading",

  // The download server out of reach, progress that says how long, checks
  // that found nothing, and runs that go on in another window.
  "offline.notice": "Offline: the download server can't be reached.",
  "offline.noticeChecked": "Offline: the download server can't be reached. Last checked {when}.",
  "offline.refused": "The download server's answer was refused. {reason}",
  "offline.refusedChecked": "The download server's answer was refused. {reason} Last checked {when}.",
  "offline.blocked":
    "Nothing can be installed or updated while the download server can't be reached. Check your connection, then press Try again.",
  "loading.whatToDo":
    "Check your internet connection, then press Try again. If it keeps happening, export the logs and send them to support.",
  "loading.details": "Details",
  "progress.speed": "{speed}/s",
  "progress.minutesLeft": "about {count} min left",
  "progress.secondsLeft": "about {count} s left",
  "progress.stalled": "Waiting for the server...",
  "progress.received": "{bytes} received",
  "progress.restarted": "Starting the download again from the beginning...",
  "progress.runTotal": "All apps: {detail}",
  "home.updateFailed": "The update failed. See the installer log for details.",
  "notice.upToDate": "All apps are up to date.",
  "notice.checkFailed": "Couldn't check for updates. Check your connection and try again.",
  "wizard.finish.location": "Installed in {path}",
} as const satisfies Record<string, string>;

export type MessageKey = keyof typeof en;
