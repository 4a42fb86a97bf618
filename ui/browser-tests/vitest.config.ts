import { defineConfig } from "vitest/config";

// The built page in Debian's Chromium, the flows of a file in order. Two files
// at a time: a flow spends most of its time waiting on the page's own timers
// (the simulated engine's pace, the page's "waiting" thresholds), and each
// flow has a browser profile, a server and an output folder of its own.
export default defineConfig({
  test: {
    root: ".",
    include: ["browser-tests/**/*.test.ts"],
    environment: "node",
    fileParallelism: true,
    maxWorkers: 2,
    minWorkers: 1,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
