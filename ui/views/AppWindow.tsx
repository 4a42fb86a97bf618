import { Suspense, useEffect, useLayoutEffect, useRef } from "react";
import { useInstaller } from "../state";
import { ProgressAnnouncer } from "./frame/ProgressAnnouncer";
import { onDemand, whenIdle } from "./on-demand";
import { LoadingScreen, loadingFailure } from "./welcome/LoadingScreen";
import { WelcomeScreen } from "./welcome/WelcomeScreen";

// The first screens ship in the page's first script; the rest are chunks.
const home = onDemand(() => import("./home/HomeScreen").then((m) => m.HomeScreen));
const wizard = onDemand(() => import("./wizard/WizardScreen").then((m) => m.WizardScreen));
const dialogs = onDemand(() => import("./dialogs/DialogHost").then((m) => m.DialogHost));

/**
 * Fetches every view chunk, home first: Start leads there, and a dialog (the
 * out-of-date notice) can open over the welcome screen. Resolves once all are here.
 */
export function preloadViews(): Promise<void> {
  return Promise.all([home.preload(), dialogs.preload(), wizard.preload(), loadingFailure.preload()]).then(
    () => undefined,
  );
}

const SCREENS = {
  welcome: WelcomeScreen,
  loading: LoadingScreen,
  home: home.View,
  wizard: wizard.View,
} as const;

export function AppWindow() {
  const { phase, dialog } = useInstaller();
  // After the first screen, while the page is idle, so that no press of a
  // button waits for a chunk. A chunk that fails here is fetched again when drawn.
  useEffect(() => whenIdle(() => void preloadViews().catch(() => {})), []);

  // Everything behind an open dialog is inert: no press, Tab or screen reader reaches it.
  const content = useRef<HTMLDivElement>(null);
  const open = dialog !== null;
  useLayoutEffect(() => {
    if (content.current) content.current.inert = open;
  }, [open]);

  const Screen = Object.prototype.hasOwnProperty.call(SCREENS, phase) ? SCREENS[phase] : null;
  return (
    <div className={phase === "welcome" ? "app-window bleed" : "app-window"}>
      <div ref={content} className="content">
        <Suspense fallback={null}>{Screen && <Screen />}</Suspense>
      </div>
      {dialog && (
        <Suspense fallback={null}>
          <dialogs.View />
        </Suspense>
      )}
      <ProgressAnnouncer />
    </div>
  );
}
