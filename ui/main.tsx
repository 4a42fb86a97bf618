import { createRoot } from "react-dom/client";

// Placeholder entry until the views land: proves the page builds and mounts.
function Placeholder() {
  return <p>Kelo Office Apps Installer</p>;
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<Placeholder />);
