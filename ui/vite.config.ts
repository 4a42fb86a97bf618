import { defineConfig } from "vitest/config";
import { writeVocabulary } from "./scripts/vocabulary.mjs";

// The protocol's constants are made from the engine's vocabulary file before
// anything compiles: vite build, the dev server and the tests all load this file.
writeVocabulary();

// The page is one entry document, one first script, one style sheet and the
// chunks that script fetches on demand (the home and wizard screens, the dialog
// layer, the Tamil texts, the simulated engine). The host embeds everything in
// dist/ and serves it from memory under its own content security policy, which
// admits only the page's own scripts: file names carry no hashes, and every
// chunk is a module file reached by a relative address.
export default defineConfig({
  base: "./",
  esbuild: { jsx: "automatic" },
  build: {
    // The browsers of Vite 7's "baseline-widely-available", which WebKitGTK 2.50,
    // WebView2 and Debian's Chromium all pass: the page is not lowered for older ones.
    target: ["chrome107", "edge107", "firefox104", "safari16"],
    outDir: "dist",
    emptyOutDir: true,
    // Terser packs the first-load script about 2 % smaller than esbuild (Vite 6's
    // default); two passes and ES2020 output a little more.
    minify: "terser",
    terserOptions: { compress: { passes: 2 }, ecma: 2020, module: true },
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: {
      output: {
        entryFileNames: "assets/index.js",
        chunkFileNames: "assets/[name].js",
        assetFileNames: "assets/[name][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    // Whole user flows take 2 to 3 s alone; on a machine shared by several
    // builds, 5 s is a race, not a limit. A hang still fails, only later.
    testTimeout: 30_000,
    setupFiles: ["./test-setup.ts"],
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**", "browser-tests/**"],
  },
});
