// First, before React and the views are evaluated: the request for the catalogue.
import "./start";
import { createRoot } from "react-dom/client";
import { loadStartLocale } from "./i18n";
import { App, suppressContextMenu } from "./views/App";

suppressContextMenu(document);
// A starting language other than English is a chunk of its own: the first render
// waits for it, so the first screen shows in that language rather than in
// English for a moment. (A top-level await would do the same, but makes the
// bundler split the modules the lazy views share with this script into
// further chunks.)
void loadStartLocale().then(() => {
  const root = document.getElementById("root");
  if (root) createRoot(root).render(<App />);
});
