import { spawn } from "node:child_process";
import { repoRoot } from "./app-harness";

/**
 * Global set-up of the end-to-end run: the web client is built once into dist/, which every browser test's page
 * server serves. Built per test file, files running side by side would empty the folder under each other's server.
 */
export async function setup(): Promise<void> {
  const build = spawn("npx", ["vite", "build", "--logLevel", "warn"], { cwd: repoRoot, stdio: "inherit" });
  await new Promise<void>((done, fail) =>
    build.once("exit", (code) => (code === 0 ? done() : fail(new Error(`the web client's build ended with ${code}`)))),
  );
}
