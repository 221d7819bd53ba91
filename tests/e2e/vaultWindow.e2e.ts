import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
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
