import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchApp, type RunningApp } from "./app-harness";
import { startCoreForwarder } from "./coreForwarder";
import { fill } from "./sameBytes";
import { startStandIn } from "./webHarness";
import { firstRun, importAndOpenDocument, waitFor } from "./windowSteps";
import { hangGuardMs } from "./waits";

// An export's save dialog open in the real window when the vault locks: the lock closes the dialog and nothing of
// the document is written, then or afterwards. The save dialog is GTK's own, not the test build's scripted answer.

let core: Awaited<ReturnType<typeof startStandIn>>;
let forwarder: Awaited<ReturnType<typeof startCoreForwarder>>;
let app: RunningApp;
const folder = mkdtempSync(join(tmpdir(), "kv-export-lock-"));
const home = join(folder, "home");
const downloads = join(folder, "downloads");

/**
 * The app's windows whose title is the save dialog's, in any of the host's languages: those shown, or all of them,
 * minimised with the window included.
 */
function saveDialogs(pid: number, shown = true): string[] {
  try {
    return execFileSync(
      "xdotool",
      [
        "search",
        "--all",
        ...(shown ? ["--onlyvisible"] : []),
        "--pid",
        String(pid),
        "--name",
        "^(Salva file|Save File|Datei speichern|Enregistrer le fichier|Guardar archivo|保存文件)$",
      ],
      {
        stdio: ["ignore", "pipe", "ignore"],
      },
    )
      .toString()
      .split("\n")
      .filter(Boolean);
  } catch {
    // xdotool fails when it finds none
    return [];
  }
}

beforeAll(async () => {
  // The dialog opens in the downloads folder the desktop names, here one of the test's own.
  mkdirSync(join(home, ".config"), { recursive: true });
  mkdirSync(downloads);
  writeFileSync(join(home, ".config", "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  core = await startStandIn();
  forwarder = await startCoreForwarder(core.url);
  app = await launchApp({
    home,
    capabilities: { proxy: { proxyType: "manual", httpProxy: `127.0.0.1:${forwarder.port}` } },
  });
  await firstRun(app, core.url);
  const chosen = join(folder, "bilancio.bin");
  writeFileSync(chosen, fill(256 * 1024));
  await importAndOpenDocument(app, chosen);
}, 600_000);
afterAll(async () => {
  await app?.close();
  await forwarder?.close();
  core?.stop();
  rmSync(folder, { recursive: true, force: true });
});

describe("a lock while an export's save dialog is open", () => {
  it("closes the dialog and writes nothing", async () => {
    const pid = Number(execFileSync("xdotool", ["getwindowpid", app.windowId()]).toString().trim());
    await (await waitFor(app, "[data-testid=preview-export]")).click();
    await app.driver.wait(async () => saveDialogs(pid).length === 1, hangGuardMs, "the save dialog never opened");

    // The dialog holds the window's input, so the lock comes as it does for a user who turns away: the window is
    // minimised, and a minimised window locks at once.
    const window = app.windowId();
    execFileSync("xdotool", ["windowminimize", window]);
    // closed, not merely minimised with the window
    await app.driver.wait(async () => saveDialogs(pid, false).length === 0, hangGuardMs, "the save dialog stayed open");
    // the window is still there, locked
    expect(app.windowId()).toBe(window);
    await waitFor(app, "#unlock-pin");
    // nothing of the export is on the disk: neither a file nor the private folder it would be written through
    expect(readdirSync(downloads)).toEqual([]);
  });
});
