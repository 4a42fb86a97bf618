// The user guide and feedback pages used until the engine's "hello" names its
// own. Placeholders on a reserved domain until the maker's pages are fixed.
export const BUILT_IN_HELP_URL = "https://support.kelo-office.example/installer/user-guide";
export const BUILT_IN_FEEDBACK_URL = "https://support.kelo-office.example/installer/feedback";
