// Builds the page benchmark for Node with the page's own Vite, builds a page of
// React alone as the size baseline, measures the built page's first-load
// JavaScript inside the host and in a plain browser, and runs the benchmark
// against ui/dist.
import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { gzipSync } from "node:zlib";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { measureFirstLoad } from "../../scripts/assets/first-load.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, "../../ui");
const vite = await import(pathToFileURL(createRequire(join(ui, "package.json")).resolve("vite")).href);
// Inside the page's node_modules, so that the baseline page finds React and the
// built benchmark finds playwright-core the way Node resolves packages.
const out = mkdtempSync(join(ui, "node_modules", ".kelo-page-bench-"));
try {
  // The size baseline: a page that mounts one element with React DOM, nothing else.
  const entry = join(out, "react-only.jsx");
  writeFileSync(entry, 'import { createRoot } from "react-dom/client";\ncreateRoot(document.getElementById("root")).render(<p>x</p>);\n');
  await vite.build({
    configFile: false,
    root: ui,
    logLevel: "warn",
    esbuild: { jsx: "automatic" },
    build: { outDir: join(out, "react-only"), emptyOutDir: true, rollupOptions: { input: entry, output: { entryFileNames: "index.js" } } },
  });
  const reactOnlyGzip = gzipSync(readFileSync(join(out, "react-only", "index.js")), { level: 9 }).length;

  await vite.build({
    configFile: false,
    root: ui,
    logLevel: "warn",
    build: {
      target: "node18",
      ssr: join(here, "page-bench.ts"),
      outDir: join(out, "bench"),
      emptyOutDir: true,
      minify: false,
      rollupOptions: { external: ["playwright-core"], output: { entryFileNames: "page-bench.mjs" } },
    },
  });
  const { pageBenchmark } = await import(pathToFileURL(join(out, "bench", "page-bench.mjs")).href);
  const { host, browser, faults } = measureFirstLoad(join(ui, "dist"));
  if (faults.length > 0) throw new Error(`ui/dist: ${faults.join("; ")}`);
  await pageBenchmark({ dist: join(ui, "dist"), output: join(ui, "test-output", "bench") }, { reactOnlyGzip, host, browser });
} finally {
  rmSync(out, { recursive: true, force: true });
}
