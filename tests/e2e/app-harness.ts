import { spawn, type ChildProcess } from "node:child_process";
import { execFileSync } from "node:child_process";
import { createServer } from "node:net";
import { randomBytes } from "node:crypto";
import { closeSync, mkdtempSync, mkdirSync, openSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Builder, type WebDriver } from "selenium-webdriver";
import { compiledCoreOrigin, startCoreRouter } from "./coreRouter";
import { hangGuardMs, until } from "./waits";

export const repoRoot = resolve(import.meta.dirname, "../..");
export const testBuildDir = join(repoRoot, "build/test");
export const testBinary = join(testBuildDir, "kestravale-desktop");
export const resultsDir = join(repoRoot, "test-results");

export async function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => done(port));
    });
  });
}

async function waitForDriver(port: number, driver: ChildProcess): Promise<void> {
  await until(async () => {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
    try {
      return (await fetch(`http://127.0.0.1:${port}/status`)).ok;
    } catch {
      return false; // not listening yet
    }
  }, "WebKitWebDriver listening");
}

export interface RunningApp {
  driver: WebDriver;
  home: string;
  /** The environment the app runs in; a launch with it reaches this instance. */
  env: Record<string, string | undefined>;
  /** Calls the page's host object and returns {ok, value|error}. */
  invoke(name: string, args?: unknown): Promise<{ ok: boolean; value?: unknown; error?: unknown }>;
  windowId(): string;
  close(): Promise<void>;
}

/** A name for one running instance of the test build, unique on the session bus. */
export function testInstanceName(): string {
  return `t${randomBytes(6).toString("hex")}`;
}

export interface LaunchOptions {
  home?: string;
  env?: Record<string, string>;
  capabilities?: Record<string, unknown>;
  /** The stand-in core service the page's core requests go to; without one they fail as if nobody listened. */
  core?: string;
  /** Another build of the executable (an installed copy). */
  binary?: string;
  /** A file that receives what the app (and its driver) write to standard output and error. */
  consoleLog?: string;
}

/**
 * Starts the test build of the app under WebKitWebDriver, with a private home. The page's requests run through a
 * proxy of the test's own, so the page never reaches a core service the test did not start.
 */
export async function launchApp(options: LaunchOptions = {}): Promise<RunningApp> {
  const home = options.home ?? mkdtempSync(join(tmpdir(), "kv-home-"));
  for (const dir of [".config", ".local/share", ".cache"]) mkdirSync(join(home, dir), { recursive: true });
  const port = await freePort();
  const env = {
    ...process.env,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    // Each launch is its own single instance, so a test may drive two windows at once.
    KV_TEST_INSTANCE: testInstanceName(),
    ...options.env,
  };
  const router = await startCoreRouter({ coreOrigin: compiledCoreOrigin(testBuildDir), standIn: options.core });
  const log = options.consoleLog ? openSync(options.consoleLog, "a") : "ignore";
  const server = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", log, log] });
  if (typeof log === "number") closeSync(log);
  let driver: WebDriver;
  try {
    await waitForDriver(port, server);
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: "Kestravale",
        "webkitgtk:browserOptions": { binary: options.binary ?? testBinary, args: [] },
        proxy: { proxyType: "manual", httpProxy: `127.0.0.1:${router.port}` },
        ...options.capabilities,
      })
      .build();
  } catch (error) {
    server.kill();
    await router.close();
    throw error;
  }
  await driver.wait(async () => (await driver.executeScript("return document.readyState")) === "complete", hangGuardMs);
  const app: RunningApp = {
    driver,
    home,
    env,
    async invoke(name, args) {
      return driver.executeAsyncScript(
        `const [name, args, done] = arguments;
         window.__KESTRAVALE__.invoke(name, args).then(
           (value) => done({ ok: true, value }),
           (error) => done({ ok: false, error }));`,
        name,
        args,
      );
    },
    windowId() {
      // A search walks every window; one that closes meanwhile (another test's) fails it, so it tries again. The title
      // carries the unread count in front while there is one.
      for (let attempt = 1; ; attempt++) {
        try {
          return execFileSync("xdotool", ["search", "--name", "^(\\([0-9]+\\) )?Kestravale · Quantum-Safe Endpoint$"], {
            stdio: ["ignore", "pipe", "ignore"],
          })
            .toString()
            .trim()
            .split("\n")[0];
        } catch (error) {
          if (attempt === 5) throw error;
          Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 200);
        }
      }
    },
    async close() {
      let pid = 0;
      try {
        pid = Number(execFileSync("xdotool", ["getwindowpid", app.windowId()]).toString().trim());
      } catch {
        // the window is already gone
      }
      await driver.quit().catch(() => undefined);
      server.kill();
      await router.close();
      if (pid > 0) {
        for (let i = 0; i < 50 && isAlive(pid); i++) await new Promise((r) => setTimeout(r, 100));
        if (isAlive(pid)) process.kill(pid, "SIGKILL");
      }
    },
  };
  return app;
}

function isAlive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

export function windowGeometry(id: string): { width: number; height: number } {
  const out = execFileSync("xdotool", ["getwindowgeometry", "--shell", id]).toString();
  const value = (key: string) => Number(new RegExp(`${key}=(\\d+)`).exec(out)?.[1]);
  return { width: value("WIDTH"), height: value("HEIGHT") };
}
