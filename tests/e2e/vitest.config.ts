import { readFileSync, readdirSync } from "node:fs";
import { availableParallelism } from "node:os";
import { join, relative } from "node:path";
import { configDefaults, defineConfig } from "vitest/config";

// End-to-end tests drive real processes. The real window's files share the session's display, keyring and sound
// server, so they run one at a time; a file that starts no window and holds no fixed port, folder or session service
// says so with a line `// @e2e-parallel` and runs beside them and beside other such files. A file without the line
// runs one at a time: the safe default.
const root = join(import.meta.dirname, "../..");
const folder = import.meta.dirname;
const besideOthers = readdirSync(folder)
  .filter((name) => name.endsWith(".e2e.ts") && /^\/\/ @e2e-parallel\b/m.test(readFileSync(join(folder, name), "utf8")))
  .map((name) => relative(root, join(folder, name)));

// Beside the window's files, browser files one at a time on two cores, two at a time on eight: each brings its own
// browser, page server and stand-in.
const besideWorkers = Math.max(1, Math.floor(availableParallelism() / 4));

// Limits of whole tests and hooks only stop a hung run; every wait inside has its own (see waits.ts).
const shared = {
  environment: "node",
  testTimeout: 300_000,
  hookTimeout: 300_000,
  // the hang guard of waits.ts
  expect: { poll: { timeout: 90_000, interval: 250 } },
} as const;

export default defineConfig({
  test: {
    root,
    globalSetup: ["tests/e2e/occupiedCoreAddress.ts", "tests/e2e/builtClient.ts"],
    // The run's own limit on workers, which every project shares: the window's one and the browser files'.
    maxWorkers: 1 + besideWorkers,
    passWithNoTests: true,
    projects: [
      {
        test: {
          ...shared,
          name: "one at a time",
          root,
          include: ["tests/e2e/**/*.e2e.ts"],
          exclude: [...configDefaults.exclude, ...besideOthers],
          fileParallelism: false,
        },
      },
      ...(besideOthers.length
        ? [{ test: { ...shared, name: "side by side", root, include: besideOthers, maxWorkers: besideWorkers } }]
        : []),
    ],
  },
});
