// The page's first work, evaluated before React and the views: creating the
// store sends the engine's "hello" at once, so the catalogue is on its way (or
// already here, when the host started that engine itself) while the rest of
// the script is evaluated and the first screen renders.
import { onCloseRequested } from "./engine/bridge";
import type { EngineClient } from "./engine/client";
import { pageEngineClient } from "./engine/page-client";
import { appIconUrls } from "./icons/appIconUrls";
import { getPageStore } from "./state/page-store";

// Outside the host the page runs on the simulated engine, a chunk of its own
// that the host's page never fetches.
export async function loadSimulatedClient(): Promise<EngineClient> {
  const { SimulatedEngineClient } = await import("./sim/simulated-client");
  return new SimulatedEngineClient();
}

const store = getPageStore(pageEngineClient(loadSimulatedClient));
// Closing the window while a run is going asks the user first (the host waits for the page).
onCloseRequested(() => store.actions.windowCloseRequested());

// The app icons are SVG documents that the web view parses when an image first
// asks for one, a few frames' work. Asked for here, they are parsed while the
// rest of the script loads, and the welcome screen draws them in its first
// frame instead of a frame or two after the names. Kept referenced until then.
export const iconsAhead: readonly HTMLImageElement[] = Object.values(appIconUrls).map((url) => {
  const image = new Image();
  image.src = url;
  return image;
});
