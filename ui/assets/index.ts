import welcomeIllustration from "./welcome.png";

/** Address of the welcome screen's picture among the page's assets. */
export { welcomeIllustration };
