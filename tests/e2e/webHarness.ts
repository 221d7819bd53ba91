import { type ChildProcess, spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { stripVTControlCharacters } from "node:util";
import { join } from "node:path";
import { type Browser, type BrowserContext, chromium, type Page } from "playwright-core";
import { freePort, repoRoot, resultsDir } from "./app-harness";
import { buildClient } from "./builtClient";
import { startCoreRouter } from "./coreRouter";
import { hangGuardMs } from "./waits";

/** The development-server origin the client recognises; the built client is served there. */
export const pageOrigin = "http://localhost:1420";
export const screensDir = join(resultsDir, "screens");

/** A screenshot into the screens folder, once colour transitions have finished so it shows the settled screen. */
export async function shot(page: Page, name: string): Promise<void> {
  await page.waitForTimeout(250);
  await page.screenshot({ path: join(screensDir, `${name}.png`) });
}

function waitForLine(child: ChildProcess, pattern: RegExp, what: string): Promise<RegExpMatchArray> {
  return new Promise((done, fail) => {
    let seen = "";
    const timer = setTimeout(() => fail(new Error(`${what} did not start: ${seen}`)), hangGuardMs);
    const onData = (chunk: Buffer) => {
      // Colour codes (on whenever CI is set) would split the text being looked for.
      seen += stripVTControlCharacters(chunk.toString());
      const match = seen.match(pattern);
      if (match) {
        clearTimeout(timer);
        done(match);
      }
    };
    child.stdout?.on("data", onData);
    child.stderr?.on("data", onData);
    child.once("exit", (code) => fail(new Error(`${what} exited with ${code}: ${seen}`)));
  });
}

function stop(child: ChildProcess | undefined): void {
  if (child?.pid && child.exitCode === null) process.kill(-child.pid, "SIGTERM");
}

/** The stand-in core service on a free loopback port. */
export async function startStandIn(): Promise<{ url: string; stop(): void }> {
  const port = await freePort();
  const core = spawn("npx", ["tsx", "tools/core-service/main.ts", "--test-controls"], {
    cwd: repoRoot,
    env: { ...process.env, PORT: String(port) },
    detached: true,
  });
  try {
    await waitForLine(core, /listening on (\S+)/, "core service");
  } catch (error) {
    stop(core);
    throw error;
  }
  return { url: `http://127.0.0.1:${port}`, stop: () => stop(core) };
}

export interface WebStack {
  coreUrl: string;
  browser: Browser;
  newContext(options?: { width?: number; height?: number }): Promise<BrowserContext>;
  close(): Promise<void>;
}

/**
 * The stand-in core service on a free loopback port, the built client served on the development origin with its API
 * forwarded there, and Debian's chromium.
 */
export async function startWebStack(): Promise<WebStack> {
  mkdirSync(screensDir, { recursive: true });
  const core = await startStandIn();
  const coreUrl = core.url;
  let preview: ChildProcess | undefined;
  let router: Awaited<ReturnType<typeof startCoreRouter>> | undefined;
  try {
    await buildClient();
    // The client knows the development origin by its exact address, but another run may hold that port: the page
    // server listens on a free port, and the browser's proxy sends every request for the origin there, the page's
    // and its workers' alike.
    const pagePort = await freePort();
    // Files side by side each have a page server of their own, on the same built client: Vite's lock against a
    // second server of one project does not apply.
    preview = spawn("npx", ["vite", "preview", "--port", String(pagePort), "--strictPort", "--bypass-lock"], {
      cwd: repoRoot,
      env: { ...process.env, KV_CORE_BASE_URL: coreUrl },
      detached: true,
    });
    await waitForLine(preview, new RegExp(`localhost:${pagePort}`), "page server");
    const pageServer = `http://localhost:${pagePort}`;
    router = await startCoreRouter({ coreOrigin: pageOrigin, standIn: pageServer });
    const browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      headless: true,
      // loopback addresses too: the browser leaves them out of any proxy unless told otherwise
      proxy: { server: `http://127.0.0.1:${router.port}`, bypass: "<-loopback>" },
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
      ],
    });
    const running = preview;
    const routing = router;
    return {
      coreUrl,
      browser,
      // A fresh empty profile per context: nothing stored from an earlier test.
      async newContext({ width = 1280, height = 820 } = {}) {
        const context = await browser.newContext({ viewport: { width, height }, locale: "en-US" });
        context.setDefaultTimeout(hangGuardMs);
        return context;
      },
      async close() {
        await browser.close();
        await routing.close();
        stop(running);
        core.stop();
      },
    };
  } catch (error) {
    await router?.close();
    stop(preview);
    core.stop();
    throw error;
  }
}
