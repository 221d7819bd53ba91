import { spawn } from "node:child_process";
import { repoRoot } from "./app-harness";

/** Set once the run's set-up has built the client: the browser stacks of its test files then only serve it. */
const builtByTheRun = "KV_E2E_CLIENT_BUILT";

/** Builds the web client into dist/, which a browser stack's page server serves. */
export async function buildClient(): Promise<void> {
  if (process.env[builtByTheRun] === "1") return;
  const build = spawn("npx", ["vite", "build", "--logLevel", "warn"], { cwd: repoRoot, stdio: "inherit" });
  await new Promise<void>((done, fail) =>
    build.once("exit", (code) => (code === 0 ? done() : fail(new Error(`the web client's build ended with ${code}`)))),
  );
}

/**
 * Global set-up of the end-to-end run: the web client is built once, before any file starts. Built per test file,
 * files running side by side would empty the folder under each other's page server. A benchmark, which has no such
 * set-up, builds it with its stack.
 */
export async function setup(): Promise<void> {
  await buildClient();
  process.env[builtByTheRun] = "1";
}
