import { useInstaller } from "../state";
import { DialogHost } from "./dialogs/DialogHost";
import { ProgressAnnouncer } from "./frame/ProgressAnnouncer";
import { HomeScreen } from "./home/HomeScreen";
import { LoadingScreen } from "./welcome/LoadingScreen";
import { WelcomeScreen } from "./welcome/WelcomeScreen";
import { WizardScreen } from "./wizard/WizardScreen";

const SCREENS = {
  welcome: WelcomeScreen,
  loading: LoadingScreen,
  home: HomeScreen,
  wizard: WizardScreen,
} as const;

export function AppWindow() {
  const { phase } = useInstaller();
  const Screen = Object.prototype.hasOwnProperty.call(SCREENS, phase) ? SCREENS[phase] : null;
  return (
    <div className={phase === "welcome" ? "app-window bleed" : "app-window"}>
      <div className="content">{Screen && <Screen />}</div>
      <DialogHost />
      <ProgressAnnouncer />
    </div>
  );
}
