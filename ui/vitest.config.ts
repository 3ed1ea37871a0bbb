import { defineConfig, mergeConfig } from "vitest/config";
import viteConfig from "./vite.config";

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: "jsdom",
      include: ["test/unit/**/*.test.{ts,tsx}"],
      setupFiles: ["test/unit/setup.ts"],
      restoreMocks: true,
      // Up to eight builds share the machine: a first render can take seconds.
      testTimeout: 30_000,
    },
  }),
);
