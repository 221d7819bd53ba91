import { createHash } from "node:crypto";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { launchApp, resultsDir, type RunningApp } from "./app-harness";
import { startCoreForwarder } from "./coreForwarder";
import { pickFile } from "./windowAccount";
import { firstRun, waitFor } from "./windowSteps";
import { startStandIn } from "./webHarness";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitForFile(path: string, bytes: Buffer) {
  for (let i = 0; i < 300; i++) {
    if (existsSync(path) && readFileSync(path).equals(bytes)) return;
    await sleep(100);
  }
  throw new Error(`${path} was not written as expected`);
}

describe("the vault in the real window", () => {
  let app: RunningApp | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  it("uploads and opens a document, and exports it only where the save dialog says", async () => {
    const core = await startStandIn();
    const forwarder = await startCoreForwarder(core.url);
    const capabilities = { proxy: { proxyType: "manual", httpProxy: `127.0.0.1:${forwarder.port}` } };
    const saveDir = mkdtempSync(join(tmpdir(), "kv-export-"));
    const answers = join(saveDir, "..", `${saveDir.split("/").pop()}-answers`);
    // The host consumes each answer when its download asks for a destination.
    const answer = (...lines: string[]) => writeFileSync(answers, lines.join("\n"));
    const consumed = async () => {
      for (let i = 0; i < 300 && existsSync(answers); i++) await sleep(100);
      expect(existsSync(answers)).toBe(false);
    };
    try {
      app = await launchApp({ capabilities, env: { KV_TEST_SAVE_ANSWERS: answers } });
      await firstRun(app, core.url);

      // Upload through the vault's file picker.
      const content = Buffer.from(Array.from({ length: 70_000 }, (_, i) => (i * 7) % 256));
      await (await waitFor(app, "[data-testid=tab-documents]")).click();
      await waitFor(app, "[data-testid=vault-file-input]");
      await pickFile(app, "ledger.bin", content.toString("base64"));
      const row = await waitFor(app, "[data-testid=vault-doc-row]");
      await row.click();
      const exportButton = await waitFor(app, "[data-testid=preview-export]");
      const header = await app.driver.executeScript<string>(
        'return document.querySelector("[role=dialog] header").textContent',
      );
      expect(header).toContain(createHash("sha256").update(content).digest("hex").slice(0, 24));

      // A cancelled dialog writes nothing; an existing file is not replaced without a yes.
      const existing = join(saveDir, "existing.bin");
      writeFileSync(existing, "keep me");
      answer("cancel");
      await exportButton.click();
      await consumed();
      answer(existing);
      await exportButton.click();
      await consumed();
      const first = join(saveDir, "ledger.bin");
      answer(first);
      await exportButton.click();
      await waitForFile(first, content);
      expect(readFileSync(existing, "utf8")).toBe("keep me");
      expect(readdirSync(saveDir).sort()).toEqual(["existing.bin", "ledger.bin"]);

      // With a yes the existing file is replaced by the whole document.
      answer(existing, "replace");
      await exportButton.click();
      await waitForFile(existing, content);

      // A write that fails keeps every existing file as it was, leaves nothing behind and is shown to the user.
      await app.driver.executeScript(
        "window.__kvAlerts = []; window.alert = (text) => window.__kvAlerts.push(String(text));",
      );
      const nextAlert = async () => {
        for (let i = 0; i < 300; i++) {
          const shown = await app!.driver.executeScript<string[]>("return window.__kvAlerts.splice(0)");
          if (shown.length > 0) return shown;
          await sleep(100);
        }
        return [];
      };
      answer(join(saveDir, "gone", "ledger.bin"));
      await exportButton.click();
      expect(await nextAlert()).toEqual(["No such file or directory"]);
      const full = join(saveDir, "full");
      mkdirSync(full);
      // A 64 KiB disk cannot take the 70,000-byte document (mounting needs the test session's privileges).
      if (spawnSync("mount", ["-t", "tmpfs", "-o", "size=64k", "tmpfs", full]).status === 0) {
        try {
          const kept = join(full, "existing.bin");
          writeFileSync(kept, "keep me too");
          answer(kept, "replace");
          await exportButton.click();
          expect(await nextAlert()).toEqual([expect.stringMatching(/space/i)]);
          expect(readFileSync(kept, "utf8")).toBe("keep me too");
          expect(readdirSync(full)).toEqual(["existing.bin"]);
        } finally {
          spawnSync("umount", [full]);
        }
      }
      expect(readFileSync(existing)).toEqual(content);
      mkdirSync(join(resultsDir, "screens"), { recursive: true });
      writeFileSync(
        join(resultsDir, "screens", "44-window-vault-export.png"),
        Buffer.from(await app.driver.takeScreenshot(), "base64"),
      );
    } finally {
      await forwarder.close();
      core.stop();
    }
  });
});
