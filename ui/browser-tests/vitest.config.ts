import { defineConfig } from "vitest/config";

// The built page in Debian's Chromium: one browser at a time, flows in order.
export default defineConfig({
  test: {
    root: ".",
    include: ["browser-tests/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
