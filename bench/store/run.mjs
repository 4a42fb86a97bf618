// Builds the store benchmark for Node with the page's own Vite (no other
// tool needed) and runs it.
import { createRequire } from "node:module";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, "../../ui");
const vite = await import(pathToFileURL(createRequire(join(ui, "package.json")).resolve("vite")).href);
const out = mkdtempSync(join(tmpdir(), "kelo-store-bench-"));
try {
  await vite.build({
    configFile: false,
    root: ui,
    logLevel: "warn",
    build: {
      target: "node18",
      ssr: join(here, "store-bench.ts"),
      outDir: out,
      emptyOutDir: true,
      minify: false,
      rollupOptions: { output: { entryFileNames: "store-bench.mjs" } },
    },
  });
  await import(pathToFileURL(join(out, "store-bench.mjs")).href);
} finally {
  rmSync(out, { recursive: true, force: true });
}
