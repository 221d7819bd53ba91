import { execFileSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchApp, testBuildDir, type RunningApp } from "./app-harness";
import { fill } from "./sameBytes";
import { startStandIn } from "./webHarness";
import { firstRun, importAndOpenDocument, sleep, unlock, waitFor } from "./windowSteps";

// Large enough that an export is still being written a moment after it starts.
const size = 48 * 1024 * 1024;
const folder = mkdtempSync(join(tmpdir(), "kv-export-close-"));
const home = join(folder, "home");
const answers = join(folder, "answers");
const saveDir = join(folder, "saved");
const identifier = /^KV_APP_IDENTIFIER:\w+=(.*)$/m.exec(
  readFileSync(join(testBuildDir, "CMakeCache.txt"), "utf8"),
)?.[1];
/** Where the app notes its export folders in progress. */
const records = join(home, ".local/share", identifier ?? "", "exports");

let core: Awaited<ReturnType<typeof startStandIn>>;
let app: RunningApp | undefined;

/** Private export folders beside the saved files, and notes of export folders in the app's data folder. */
function leftovers(): string[] {
  const notes = existsSync(records) ? readdirSync(records) : [];
  return [...readdirSync(saveDir).filter((name) => name.startsWith(".kv-export")), ...notes];
}

/** Bytes the engine has written so far into the private folders. */
function partialBytes(): number {
  let written = 0;
  for (const name of readdirSync(saveDir).filter((entry) => entry.startsWith(".kv-export"))) {
    try {
      for (const file of readdirSync(join(saveDir, name))) written += statSync(join(saveDir, name, file)).size;
    } catch {
      // moved into place or removed meanwhile
    }
  }
  return written;
}

const alive = (pid: number) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

/** The app's process and the engine's processes it started. */
function appProcesses(running: RunningApp): number[] {
  const pid = Number(execFileSync("xdotool", ["getwindowpid", running.windowId()]).toString().trim());
  const children = execFileSync("ps", ["-o", "pid=", "--ppid", String(pid)])
    .toString()
    .trim()
    .split(/\s+/);
  return [pid, ...children.filter(Boolean).map(Number)];
}

/** Waits until every one of `pids` has ended: the engine may write on for a moment after the window has gone. */
async function allEnded(pids: number[]) {
  for (let i = 0; i < 600 && pids.some(alive); i++) await sleep(50);
  expect(pids.filter(alive)).toEqual([]);
}

/** Closes the window as its user does, through the window manager (Alt+F4). */
function closeLikeAUser(running: RunningApp) {
  execFileSync("xdotool", ["windowactivate", "--sync", running.windowId(), "key", "--clearmodifiers", "alt+F4"]);
}

/** Starts the app on the account made in the first launch, unlocked, with the document open. */
async function openTheDocument(): Promise<RunningApp> {
  const running = await launchApp({ home, core: core.url, env: { KV_TEST_SAVE_ANSWERS: answers } });
  await unlock(running);
  await (await waitFor(running, "[data-testid=tab-documents]")).click();
  await running.driver.wait(
    () =>
      running.driver.executeScript<boolean>(
        `const row = document.querySelector("[data-testid=vault-doc-row]"); row?.click(); return Boolean(row);`,
      ),
    30_000,
  );
  // Opening decrypts the whole document, slow on a busy machine.
  await running.driver.wait(until.elementLocated(By.css("[data-testid=preview-export]")), 240_000);
  return running;
}

/** Clicks export and waits until the export has started: the save answer has been taken. */
async function startExport(running: RunningApp, name: string) {
  writeFileSync(answers, join(saveDir, name));
  await (await waitFor(running, "[data-testid=preview-export]")).click();
  for (let i = 0; i < 2000 && existsSync(answers); i++) await sleep(5);
  expect(existsSync(answers)).toBe(false);
}

beforeAll(async () => {
  mkdirSync(saveDir);
  core = await startStandIn();
  app = await launchApp({ home, core: core.url, env: { KV_TEST_SAVE_ANSWERS: answers } });
  await firstRun(app, core.url);
  const chosen = join(folder, "registro.bin");
  writeFileSync(chosen, fill(size));
  await importAndOpenDocument(app, chosen);
  await app.close();
  app = undefined;
}, 600_000);
afterEach(async () => {
  await app?.close();
  app = undefined;
});
afterAll(() => {
  core?.stop();
  rmSync(folder, { recursive: true, force: true });
});

describe("an export when the window closes or the app dies", () => {
  it("closed at the export's start, twenty times over, leaves nothing behind", async () => {
    for (let round = 0; round < 20; round++) {
      app = await openTheDocument();
      const pids = appProcesses(app);
      await startExport(app, `round-${round}.bin`);
      await app.close();
      app = undefined;
      await allEnded(pids);
      expect(leftovers(), `round ${round}`).toEqual([]);
      // A finished export may have landed whole; a half one never does.
      const landed = join(saveDir, `round-${round}.bin`);
      if (existsSync(landed)) expect(statSync(landed).size).toBe(size);
    }
  }, 1_200_000);

  it("killed mid-export leaves nothing after the next start", async () => {
    app = await openTheDocument();
    const pids = appProcesses(app);
    await startExport(app, "killed.bin");
    for (let i = 0; i < 6000 && partialBytes() === 0; i++) await sleep(5);
    expect(partialBytes()).toBeGreaterThan(0);
    process.kill(pids[0], "SIGKILL");
    await allEnded(pids);
    await app.close();
    // What the crash left: the private folder, whole or in part, and its note.
    expect(leftovers().length).toBeGreaterThan(0);
    expect(existsSync(join(saveDir, "killed.bin"))).toBe(false);

    app = await launchApp({ home, core: core.url });
    await unlock(app);
    expect(leftovers()).toEqual([]);
    expect(existsSync(join(saveDir, "killed.bin"))).toBe(false);
  }, 300_000);
});

describe("closing the window while the page polls", () => {
  it("six closes leave no engine error on the console", async () => {
    const log = join(folder, "console.log");
    for (let round = 0; round < 6; round++) {
      app = await launchApp({ home, core: core.url, consoleLog: log });
      await unlock(app);
      // The documents list polls; a close lands while its requests come and go.
      await (await waitFor(app, "[data-testid=tab-documents]")).click();
      await waitFor(app, "[data-testid=vault-doc-row]");
      const pids = appProcesses(app);
      closeLikeAUser(app);
      await allEnded(pids);
      await app.close();
      app = undefined;
    }
    expect(readFileSync(log, "utf8")).not.toMatch(/WebKit encountered an internal error|NetworkLoad with a session/);
  }, 600_000);
});
