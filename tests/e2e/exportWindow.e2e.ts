import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import {
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchApp, type RunningApp } from "./app-harness";
import { startCoreForwarder } from "./coreForwarder";
import { fill } from "./sameBytes";
import { startStandIn } from "./webHarness";
import { until } from "./waits";
import { firstRun, importAndOpenDocument, sleep, waitFor } from "./windowSteps";

// Large enough that an export is still being written when the window closes.
const size = 100 * 1024 * 1024;
const digest = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");
const bytes = fill(size).map((byte) => byte ^ 0x3c);

let core: Awaited<ReturnType<typeof startStandIn>>;
let forwarder: Awaited<ReturnType<typeof startCoreForwarder>>;
let app: RunningApp;
const folder = mkdtempSync(join(tmpdir(), "kv-exports-"));
const answers = join(folder, "answers");
const saveDir = join(folder, "saved");
const realDir = join(folder, "real");

/** Every private export folder in the folders where exports go. */
const exportFolders = () =>
  [saveDir, realDir].flatMap((dir) =>
    readdirSync(dir)
      .filter((name) => name.startsWith(".kv-export"))
      .map((name) => join(dir, name)),
  );

/** What the engine has written so far into the private folders. */
function partialBytes(): number {
  let written = 0;
  for (const dir of exportFolders()) {
    try {
      for (const name of readdirSync(dir)) written += statSync(join(dir, name)).size;
    } catch {
      // moved into place or removed meanwhile
    }
  }
  return written;
}

beforeAll(async () => {
  mkdirSync(saveDir);
  mkdirSync(realDir);
  core = await startStandIn();
  forwarder = await startCoreForwarder(core.url);
  app = await launchApp({
    capabilities: { proxy: { proxyType: "manual", httpProxy: `127.0.0.1:${forwarder.port}` } },
    env: { KV_TEST_SAVE_ANSWERS: answers },
  });
  await firstRun(app, core.url);
  const chosen = join(folder, "archivio.bin");
  writeFileSync(chosen, bytes);
  await importAndOpenDocument(app, chosen);
}, 600_000);
afterAll(async () => {
  await app?.close();
  await forwarder?.close();
  core?.stop();
  rmSync(folder, { recursive: true, force: true });
});

describe("a 100 MiB export in the real window", () => {
  it("over a link replaces the file the link points to, keeps the link, and is never readable by others on the way", async () => {
    const target = join(realDir, "registro.bin");
    writeFileSync(target, "the old register");
    const link = join(saveDir, "registro.bin");
    symlinkSync("../real/registro.bin", link);
    writeFileSync(answers, `${link}\nreplace`);
    await (await waitFor(app, "[data-testid=preview-export]")).click();

    // Until the file is in place, every private folder seen is owner-only and the old file is whole.
    const modes = new Set<number>();
    await until(
      () => {
        for (const dir of exportFolders()) {
          try {
            modes.add(lstatSync(dir).mode & 0o777);
          } catch {
            // removed meanwhile
          }
        }
        return statSync(target).size === size;
      },
      "the export in place",
      10,
    );
    expect([...modes]).toEqual([0o700]);
    expect(lstatSync(link).isSymbolicLink()).toBe(true);
    expect(digest(readFileSync(target))).toBe(digest(bytes));
    await until(() => exportFolders().length === 0, "the private folder removed");
    expect(readdirSync(saveDir)).toEqual(["registro.bin"]);
    expect(readdirSync(realDir)).toEqual(["registro.bin"]);
  });

  it("cut short by closing the window leaves no file and no folder of it behind", async () => {
    const pid = Number(execFileSync("xdotool", ["getwindowpid", app.windowId()]).toString().trim());
    writeFileSync(answers, join(saveDir, "half.bin"));
    await (await waitFor(app, "[data-testid=preview-export]")).click();
    await until(() => partialBytes() > 0, "the export under way", 5);
    const written = partialBytes();
    await app.close();
    expect(written).toBeGreaterThan(0);
    expect(written).toBeLessThan(size);
    expect(() => process.kill(pid, 0)).toThrow();
    // The engine's own processes may outlive the window for a moment: nothing of theirs lands either.
    await sleep(3000);
    expect(exportFolders()).toEqual([]);
    expect(existsSync(join(saveDir, "half.bin"))).toBe(false);
  });
});
