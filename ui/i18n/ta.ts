import type { MessageKey } from "./en";

// The Tamil catalogue. Product, platform and settings names stay in Latin
// script, the suite's own name "Kelo Office" too: it stands beside the app
// names ("Kelo Scribo") in the header, the title and the cards, and one name
// in two scripts would read as two products. Every placeholder of the English
// text is kept, in Tamil word order.
// Wording rules:
// - A case ending after a Latin word or a placeholder is joined with a hyphen
//   and written in its full vowel-initial form ("{path}-இல்", "PC-இல்",
//   "App Management-ஐ"): the sound that a glide letter would follow is unknown
//   for a placeholder, so no glide letter is used anywhere.
// - Running work reads in the passive ("நிறுவப்படுகிறது..."), one form per verb;
//   buttons are plain imperatives ("தொடர்", "நிறுவு").
// - Counts follow their label ("நிறுவப்பட்டது: 2"): the verb after a number
//   would read as a singular.
export const ta: Readonly<Record<MessageKey, string>> = {
  "brand.kelo": "Kelo",
  "brand.office": "Office",

  "language.choice": "மொழி",
  "language.en": "English",
  "language.ta": "தமிழ்",
  "wizard.termsInEnglish": "இந்த விதிமுறைகள் ஆங்கிலத்தில் மட்டுமே உள்ளன.",

  "welcome.title": "Kelo Office டெஸ்க்டாப்\nசெயலிகளுக்கு வரவேற்கிறோம்",
  "welcome.subtitle":
    "குழுவாகச் சேர்ந்து உள்ளடக்கங்களை உருவாக்கவும் நிர்வகிக்கவும் தேவையான அனைத்தும் ஒரே இடத்தில்.",
  "welcome.appsIncluded": "Kelo Office-இல் உள்ள செயலிகள்:",
  "welcome.start": "தொடங்கு",

  "home.selectAll": "அனைத்தையும் தேர்ந்தெடு",
  "home.selectedCount": "{count} செயலிகள் தேர்ந்தெடுக்கப்பட்டன",
  "home.selectedCountOne": "1 செயலி தேர்ந்தெடுக்கப்பட்டது",
  "home.selectedUpdateCount": "{count} புதுப்பிப்புகள் உள்ளன",
  "home.selectedUpdateCountOne": "1 புதுப்பிப்பு உள்ளது",
  "home.selectedInstalledCount": "{count} ஏற்கெனவே நிறுவப்பட்டவை",
  "home.selectedInstalledCountOne": "1 ஏற்கெனவே நிறுவப்பட்டது",
  "home.checkForUpdates": "புதுப்பிப்புகளைச் சரிபார்",
  "home.checkingForUpdates": "புதுப்பிப்புகள் சரிபார்க்கப்படுகின்றன...",
  "home.install": "நிறுவு",
  "home.installAll": "அனைத்தையும் நிறுவு",
  "home.installSelected": "தேர்ந்தெடுத்தவற்றை நிறுவு",
  "home.updateAll": "அனைத்தையும் புதுப்பி",
  "home.updateSelected": "தேர்ந்தெடுத்தவற்றைப் புதுப்பி",
  "home.continueInstallation": "நிறுவலைத் தொடர்",
  "home.open": "திற",
  "home.openAll": "அனைத்தையும் திற",
  "home.finish": "மூடு",
  "home.update": "புதுப்பி",
  "home.updateAvailable": "புதுப்பிப்பு உள்ளது - v{version}",
  "home.uninstalling": "நிறுவல் நீக்கப்படுகிறது...",
  "home.updating": "புதுப்பிக்கப்படுகிறது...",
  "home.helpDocumentation": "பயனர் வழிகாட்டி",
  "home.provideFeedback": "கருத்தைத் தெரிவி",
  "home.installedTag": "இந்தச் சாதனத்தில் நிறுவப்பட்டுள்ளது",
  "home.versionToInstall": "நிறுவப்படவிருக்கும் பதிப்பு",
  "home.cancelUnsafeTooltip":
    "புதுப்பிப்பு இறுதிசெய்யப்படுகிறது; இனி அதைப் பாதுகாப்பாக ரத்துசெய்ய முடியாது.",
  "home.dismiss": "சரி",

  "kebab.open": "திற",
  "kebab.openInBrowser": "உலாவியில் திற",
  "kebab.checkForUpdates": "புதுப்பிப்புகளைச் சரிபார்",
  "kebab.uninstall": "நிறுவல் நீக்கு",

  "wizard.backToHome": "முகப்புக்குத் திரும்பு",
  "wizard.step.terms": "விதிமுறைகளும் நிபந்தனைகளும்",
  "wizard.step.destination": "நிறுவும் இடம்",
  "wizard.step.installation": "நிறுவல் நிலை",
  "wizard.step.finish": "நிறைவு",
  "wizard.continue": "தொடர்",
  "wizard.goBack": "பின்செல்",
  "wizard.install": "நிறுவு",
  "wizard.agree": "விதிமுறைகளையும் நிபந்தனைகளையும் படித்து ஏற்றுக்கொள்கிறேன்.",
  "wizard.scrollToAccept": "தொடர, விதிமுறைகளின் இறுதிவரை உருட்டுங்கள்.",
  "wizard.destination.title": "நிறுவும் இடத்தைத் தேர்ந்தெடுங்கள்",
  "wizard.destination.appsSelected": "தேர்ந்தெடுத்த செயலிகள்:",
  "wizard.destination.customise": "மாற்றியமை",
  "wizard.destination.downloadSize": "பதிவிறக்க அளவு (தோராயமாக):",
  "wizard.destination.spaceRequired": "தேவைப்படும் இடம் (தோராயமாக):",
  "wizard.destination.installFor": "யாருக்கு நிறுவ வேண்டும்:",
  "wizard.destination.scopeUser": "உங்களுக்கு மட்டும் (தற்போதைய பயனர்)",
  "wizard.destination.scopeMachine": "இந்தக் கணினியின் அனைத்துப் பயனர்களுக்கும்",
  "wizard.destination.scopeMachineNote": "நிர்வாகியின் ஒப்புதல் தேவை.",
  "wizard.destination.scopeMachineSignIn":
    "Kelo Tabulo, Kelo Vistro ஆகியவை மற்ற பயனர்கள் அடுத்த முறை உள்நுழையும்போது அவர்களுக்குக் கிடைக்கும்.",
  "wizard.destination.location": "நிறுவும் இடம்:",
  "wizard.destination.change": "மாற்று",
  "wizard.destination.reset": "இயல்புநிலைக்கு மீட்டமை",
  "wizard.destination.locationFixedShort": "நிலையானது (App Store)",
  "wizard.destination.locationFixed":
    "App Store செயலிகள் எப்போதும் /Applications-இல் நிறுவப்படும்; அவற்றை வேறு இடத்துக்கு மாற்ற முடியாது.",
  "wizard.destination.available": "இந்த இயக்ககத்தில் காலியாக உள்ள இடம்:",
  "wizard.destination.insufficientSpace":
    "தேர்ந்தெடுத்த இயக்ககத்தில் போதுமான இடம் இல்லை. வேறோர் இடத்தைத் தேர்ந்தெடுங்கள்.",
  "wizard.installation.title": "நிறுவல்",
  "wizard.installation.cancel": "நிறுவலை ரத்துசெய்",
  "wizard.installation.installing": "நிறுவப்படுகிறது...",
  "wizard.installation.waiting": "காத்திருக்கிறது...",
  "wizard.finish.success": "நிறுவல் வெற்றிகரமாக முடிந்தது!",
  "wizard.finish.partial": "சில செயலிகள் நிறுவப்படவில்லை",
  "wizard.finish.cancelled": "நிறுவல் ரத்துசெய்யப்பட்டது",
  "wizard.finish.finalizing": "நிறைவுசெய்யப்படுகிறது...",
  "wizard.finish.summaryCount": "{label}: {count}",
  "wizard.finish.done": "முடிந்தது",

  "cancelConfirm.title": "ரத்துசெய்வதை உறுதிப்படுத்துங்கள்",
  "cancelConfirm.message":
    "இப்போது நிறுவலை ரத்துசெய்தால், மீண்டும் முதலிலிருந்து தொடங்க வேண்டியிருக்கும். உறுதியாக ரத்துசெய்ய விரும்புகிறீர்களா?",
  "cancelConfirm.keepGoing": "நிறுவலைத் தொடர்",
  "cancelConfirm.confirm": "நிறுவலை ரத்துசெய்",
  "closeRunning.title": "உங்கள் செயலிகளில் இன்னும் வேலை நடக்கிறது",
  "closeRunning.message":
    "இப்போது நிறுவியை மூடினால், வேலை பின்னணியில் தொடர்ந்து தானாகவே முடியும். அது எப்படி முடிந்தது என்று பார்க்க நிறுவியை மீண்டும் திறக்கவும்.",
  "closeRunning.keepGoing": "சாளரத்தைத் திறந்தே வை",
  "closeRunning.close": "மூடு, பின்னணியில் முடியட்டும்",
  "uninstall.title": "நிறுவல் நீக்கத்தை உறுதிப்படுத்துங்கள்",
  "uninstall.message":
    "{app}-இன் நிறுவலை நீக்கினால், தொடர்புடைய எல்லாப் பயனர் விருப்பங்களும் அமைப்புகளும் அழிக்கப்படும். அவற்றைத் திரும்பப் பெற முடியாது. நிறுவல் நீக்கத்தைத் தொடர விரும்புகிறீர்களா?",
  "uninstall.cancel": "ரத்துசெய்",
  "uninstall.confirm": "நிறுவல் நீக்கு",
  "dependency.title": "தேவையான கூறுகளை நிறுவுங்கள்",
  "dependency.message":
    "நீங்கள் தேர்ந்தெடுத்த செயலிகளுக்கு இந்த Microsoft இயக்கநேரக் கூறுகள் தேவை; இவை இந்த PC-இல் நிறுவப்படவில்லை: {frameworks}. இவை முதலில் நிறுவப்படும். தொடரலாமா?",
  "dependency.confirm": "ஆம், நிறுவு",
  "dependency.cancel": "ரத்துசெய்",
  "dependency.fw.vclibs": "Visual C++ Libraries",
  "dependency.fw.winappruntime": "Windows App Runtime",
  "retired.title": "இந்த நிறுவி காலாவதியாகிவிட்டது",
  "retired.expired": "இது {date} அன்று காலாவதியானதால், இனி செயலிகளைப் பெற முடியாது.",
  "retired.sourceUnavailable":
    "இது செயலிகளைப் பதிவிறக்கும் இடம் மாறிவிட்டதால், இனி அவற்றைப் பெற முடியாது.",
  "retired.action": "தொடர, புதிய நிறுவியைப் பதிவிறக்குங்கள்.",
  "retired.download": "சமீபத்திய நிறுவியைப் பெறு",

  "progress.CHECKING": "சோதிக்கப்படுகிறது...",
  "progress.DOWNLOADING": "பதிவிறக்கப்படுகிறது...",
  "progress.downloadedOf": "{total}-இல் {downloaded}",
  "progress.RETRYING_DOWNLOAD": "மீண்டும் பதிவிறக்கப்படுகிறது...",
  "progress.VERIFYING": "சரிபார்க்கப்படுகிறது...",
  "progress.INSTALLING": "நிறுவப்படுகிறது...",
  "progress.UNINSTALLING": "நிறுவல் நீக்கப்படுகிறது...",

  "status.pending": "காத்திருக்கிறது...",
  "status.installed": "நிறுவப்பட்டது",
  "status.updated": "புதுப்பிக்கப்பட்டது",
  "status.uninstalled": "நிறுவல் நீக்கப்பட்டது",
  "status.already_absent": "நிறுவப்படவில்லை",
  "status.skipped": "ஏற்கெனவே நிறுவப்பட்டுள்ளது",
  "status.failed": "தோல்வியடைந்தது",
  "status.cancelled": "ரத்துசெய்யப்பட்டது",

  "logs.export": "பதிவுக் கோப்புகளைச் சேமி",
  "logs.exportRetry": "மீண்டும் சேமி",
  "logs.exporting": "பதிவுகள் சேகரிக்கப்படுகின்றன…",
  "logs.exported": "பதிவுகள் {path}-இல் சேமிக்கப்பட்டன",
  "logs.exportedTitle": "பதிவுத் தொகுப்பு சேமிக்கப்பட்டது",
  "logs.showInFolder": "கோப்புறையில் காட்டு",

  "app.scribo.desc":
    "உங்கள் PC-இலேயே வசதியாக ஆவணங்களை உருவாக்கலாம், திருத்தலாம், நிர்வகிக்கலாம்.",
  "app.tabulo.desc":
    "உங்கள் டெஸ்க்டாப்பில் விரிதாள்களை உருவாக்கலாம், பகுப்பாய்வு செய்யலாம், நிர்வகிக்கலாம்.",
  "app.vistro.desc": "உங்கள் டெஸ்க்டாப்பிலேயே சிறந்த விளக்கக்காட்சிகளை உருவாக்கி வழங்கலாம்.",
  "app.pagino.desc":
    "PDF-களைத் திருத்தலாம், குறிப்புகள் சேர்க்கலாம், பாதுகாக்கலாம்; உங்கள் PC-இல் PDF-களைப் பிரிக்கலாம், இணைக்கலாம்.",

  "error.DOWNLOAD_FAILED":
    "பதிவிறக்கம் தோல்வியடைந்தது. உங்கள் இணைப்பைச் சரிபார்த்து மீண்டும் முயலுங்கள்.",
  "error.INSTALL_FAILED": "நிறுவல் தோல்வியடைந்தது. விவரங்களுக்கு நிறுவியின் பதிவைப் பாருங்கள்.",
  "error.NETWORK_UNAVAILABLE":
    "பதிவிறக்கச் சேவையகத்தை அணுக முடியவில்லை. உங்கள் இணைப்பைச் சரிபார்த்து மீண்டும் முயலுங்கள்.",
  "error.METADATA_INVALID":
    "பதிவிறக்கச் சேவையகம் படிக்க முடியாத தகவலை அனுப்பியது. சில நிமிடங்கள் கழித்து மீண்டும் முயலுங்கள்.",
  "error.METADATA_EXPIRED":
    "பதிவிறக்கச் சேவையகத்தின் செயலிப் பட்டியல் காலாவதியானதால் அது பயன்படுத்தப்படவில்லை. பிறகு மீண்டும் முயலுங்கள்.",
  "error.FILE_SAVE_FAILED":
    "பதிவிறக்கத்தைச் சேமிக்க முடியவில்லை. போதுமான இடம் உள்ளதா எனச் சரிபார்த்து மீண்டும் முயலுங்கள்.",
  "error.PACKAGE_NOT_FOUND": "இந்தச் செயலி இந்த நிறுவியில் கிடைக்கவில்லை.",
  "error.UNTRUSTED_SOURCE": "பதிவிறக்கம் நம்பகமற்ற இடத்திலிருந்து வந்ததால் தடுக்கப்பட்டது.",
  "error.VERIFY_FAILED": "பதிவிறக்கம் ஒருமைப்பாட்டுச் சோதனையில் தேறாததால் நிறுவப்படவில்லை.",
  "error.GATEKEEPER_FAILED": "macOS பதிவிறக்கத்தைச் சரிபார்க்க முடியாததால் அது நிறுவப்படவில்லை.",
  "error.SIGNATURE_FAILED": "பதிவிறக்கம் முறையாகக் கையொப்பமிடப்படாததால் நிறுவப்படவில்லை.",
  "error.SOURCE_UNAVAILABLE":
    "செயலிகள் பதிவிறக்கப்படும் இடம் மாறிவிட்டது. சமீபத்திய நிறுவியைப் பெறுங்கள்.",
  "error.ENGINE_EXITED": "நிறுவி பணியை முடிப்பதற்கு முன்பே நின்றுவிட்டது. மீண்டும் முயலுங்கள்.",
  "error.DISK_SPACE": "வட்டில் போதுமான இடம் இல்லை.",
  "error.NOT_COMPATIBLE": "இந்தச் செயலி இந்தக் கணினியுடன் இணக்கமாக இல்லை.",
  "error.UAC_DECLINED": "அனுமதி மறுக்கப்பட்டதால் எதுவும் நிறுவப்படவில்லை.",
  "error.CANCELLED": "முடிவதற்கு முன்பே ரத்துசெய்யப்பட்டதால் நிறுவப்படவில்லை.",
  "error.UNINSTALL_PERMISSION_DENIED":
    "{apps}: நீக்க முடியவில்லை. macOS, App Management அனுமதியை வழங்கவில்லை — System Settings → Privacy & Security → App Management-ஐத் திறந்து இந்த நிறுவிக்கு அதை இயக்கிய பின் மீண்டும் முயலுங்கள்.",
  "error.UNINSTALL_AUTH_CANCELLED":
    "{apps}: நீக்க முடியவில்லை — கடவுச்சொல் கோரிக்கை ரத்துசெய்யப்பட்டது. எதுவும் மாற்றப்படவில்லை; மீண்டும் முயலலாம்.",
  "error.UNINSTALL_FAILED": "{apps}: நீக்க முடியவில்லை. விவரங்களுக்கு நிறுவியின் பதிவைப் பாருங்கள்.",
  "error.generic": "ஏதோ தவறு நடந்துவிட்டது.",

  "loading.failed": "செயலிகளை ஏற்ற முடியவில்லை.",
  "action.tryAgain": "மீண்டும் முயல்",
  "wizard.finish.failed": "எந்தச் செயலியும் நிறுவப்படவில்லை",
  "home.updateAgain": "மீண்டும் புதுப்பி",
  "home.busy": "பின்னணியில் வேலை நடைபெறுகிறது...",
  "wizard.destination.notWritable":
    "இந்த இடத்தில் எழுத முடியாது. வேறோர் இடத்தைத் தேர்ந்தெடுங்கள்.",
  "error.LOCATION_NOT_WRITABLE":
    "நிறுவும் இடத்தில் எழுத முடியாததால் எதுவும் நிறுவப்படவில்லை. வேறு கோப்புறையைத் தேர்ந்தெடுங்கள்.",
  "notice.openFailed": "{apps}: திறக்க முடியவில்லை.",
  "notice.browserFailed": "{apps}: உலாவியில் திறக்க முடியவில்லை.",

  "card.install": "{app}-ஐ நிறுவு",
  "card.open": "{app}-ஐத் திற",
  "card.update": "{app}-ஐப் புதுப்பி",
  "card.updateAgain": "{app}-ஐ மீண்டும் புதுப்பி",
  "card.cancelUpdate": "{app}-இன் புதுப்பிப்பை ரத்துசெய்",
  "card.moreOptions": "{app}-க்கான கூடுதல் விருப்பங்கள்",
  "dialog.close": "மூடு",
  "wizard.steps": "நிறுவல் படிகள்",
  "wizard.stepDone": "முடிந்தது",
  "wizard.stepCurrent": "நடப்புப் படி",
  "wizard.stepNotYet": "இன்னும் தொடங்கவில்லை",
  "loading.label": "ஏற்றப்படுகிறது",

  "offline.notice": "இணைப்பில்லை: பதிவிறக்கச் சேவையகத்தை அணுக முடியவில்லை.",
  "offline.noticeChecked":
    "இணைப்பில்லை: பதிவிறக்கச் சேவையகத்தை அணுக முடியவில்லை. செயலிகளின் தகவல் கடைசியாகச் சரிபார்க்கப்பட்டது: {when}.",
  "offline.refused": "பதிவிறக்கச் சேவையகத்தின் பதில் ஏற்கப்படவில்லை. {reason}",
  "offline.refusedChecked":
    "பதிவிறக்கச் சேவையகத்தின் பதில் ஏற்கப்படவில்லை. {reason} செயலிகளின் தகவல் கடைசியாகச் சரிபார்க்கப்பட்டது: {when}.",
  "offline.blocked":
    "பதிவிறக்கச் சேவையகத்தை அணுக முடியாதவரை எதையும் நிறுவவோ புதுப்பிக்கவோ முடியாது. உங்கள் இணைப்பைச் சரிபார்த்து, பிறகு “மீண்டும் முயல்” என்பதை அழுத்துங்கள்.",
  "loading.whatToDo":
    "உங்கள் இணைய இணைப்பைச் சரிபார்த்து, பிறகு “மீண்டும் முயல்” என்பதை அழுத்துங்கள். இது தொடர்ந்தால், பதிவுக் கோப்புகளைச் சேமித்து உதவிக் குழுவுக்கு அனுப்புங்கள்.",
  "loading.details": "விவரங்கள்",
  "progress.speed": "வினாடிக்கு {speed}",
  "progress.minutesLeft": "இன்னும் சுமார் {count} நிமிடம்",
  "progress.secondsLeft": "இன்னும் சுமார் {count} வினாடி",
  "progress.stalled": "சேவையகத்தின் பதிலுக்காகக் காத்திருக்கிறது...",
  "progress.received": "பெறப்பட்டது: {bytes}",
  "progress.restarted": "பதிவிறக்கம் மீண்டும் தொடக்கத்திலிருந்து தொடங்குகிறது...",
  "progress.runTotal": "எல்லாச் செயலிகளும்: {detail}",
  "home.updateFailed": "புதுப்பிப்பு தோல்வியடைந்தது. விவரங்களுக்கு நிறுவியின் பதிவைப் பாருங்கள்.",
  "notice.upToDate": "எல்லாச் செயலிகளும் புதுப்பித்த நிலையில் உள்ளன.",
  "notice.checkFailed": "புதுப்பிப்புகளைச் சரிபார்க்க முடியவில்லை. உங்கள் இணைப்பைச் சரிபார்த்து மீண்டும் முயலுங்கள்.",
  "wizard.finish.location": "நிறுவப்பட்ட இடம்: {path}",
};
