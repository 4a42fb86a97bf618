// The page's first work, evaluated before React and the views: creating the
// store sends the engine's "hello" at once, so the catalogue is on its way (or
// already here, when the host started that engine itself) while the rest of
// the script is evaluated and the first screen renders.
import { getPageStore } from "./state/page-store";

getPageStore();
