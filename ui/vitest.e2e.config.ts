import { defineConfig } from "vitest/config";

// Tests of the built bundle: run in Node, drive Debian's Chromium through playwright-core.
export default defineConfig({
  test: {
    environment: "node",
    include: ["test/e2e/**/*.test.ts"],
    testTimeout: 30_000,
    hookTimeout: 30_000,
    fileParallelism: false,
  },
});
