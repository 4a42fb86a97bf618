import { createRoot } from "react-dom/client";
import { App, suppressContextMenu } from "./views/App";

suppressContextMenu(document);
const root = document.getElementById("root");
if (root) createRoot(root).render(<App />);
