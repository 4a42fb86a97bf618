import { I18nProvider } from "../i18n";
import { InstallerProvider } from "../state";
import { ThemeProvider } from "../theme";
import { AppWindow } from "./AppWindow";

/** The whole page, from the outside in. */
export function App() {
  return (
    <ThemeProvider>
      <I18nProvider>
        <InstallerProvider>
          <AppWindow />
        </InstallerProvider>
      </I18nProvider>
    </ThemeProvider>
  );
}

const EDITABLE = "input, textarea, [contenteditable='true']";

/** The browser's context menu only where text is edited; elsewhere the page is an app, not a document. */
export function suppressContextMenu(doc: Document): void {
  doc.addEventListener("contextmenu", (event) => {
    const target = event.target;
    if (target instanceof Element && target.closest(EDITABLE)) return;
    event.preventDefault();
  });
}
