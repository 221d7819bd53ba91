import { defineConfig } from "vitest/config";

// End-to-end tests drive real processes one at a time.
export default defineConfig({
  test: {
    root: ".",
    include: ["tests/e2e/**/*.e2e.ts"],
    environment: "node",
    globalSetup: ["tests/e2e/occupiedCoreAddress.ts"],
    fileParallelism: false,
    passWithNoTests: true,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
