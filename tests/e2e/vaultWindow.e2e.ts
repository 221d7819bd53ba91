import { createHash } from "node:crypto";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterEach, describe, expect, it } from "vitest";
import { launchApp, resultsDir, type RunningApp } from "./app-harness";
import { startCoreForwarder } from "./coreForwarder";
import { pngPixels } from "./pngPixels";
import { pickFile } from "./windowAccount";
import { hangGuardMs, until } from "./waits";
import { countOf, firstRun, waitFor } from "./windowSteps";
import { startStandIn } from "./webHarness";

async function waitForFile(path: string, bytes: Buffer) {
  await until(() => existsSync(path) && readFileSync(path).equals(bytes), `${path} written as expected`);
}

/** A one-page PDF with one word in large black letters. */
function onePagePdf(word: string): Buffer {
  const content = `BT /F1 96 Tf 40 100 Td (${word}) Tj ET`;
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 300] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
  ];
  let pdf = "%PDF-1.4\n";
  const offsets = objects.map((body, i) => {
    const at = pdf.length;
    pdf += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  pdf += offsets.map((at) => `${String(at).padStart(10, "0")} 00000 n \n`).join("");
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(pdf, "latin1");
}

async function openRow(app: RunningApp, name: string) {
  await app.driver.wait(
    () =>
      app.driver.executeScript<boolean>(
        `const row = [...document.querySelectorAll("[data-testid=vault-doc-row]")].find((r) => r.textContent.includes(arguments[0]));
         row?.click();
         return Boolean(row);`,
        name,
      ),
    hangGuardMs,
  );
  return waitFor(app, "[data-testid=preview-export]");
}

describe("the vault in the real window", () => {
  let app: RunningApp | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  it("shows a PDF in the engine's viewer, and a file declared a PDF that is not one as a plain file", async () => {
    const core = await startStandIn();
    const forwarder = await startCoreForwarder(core.url);
    try {
      app = await launchApp({
        capabilities: { proxy: { proxyType: "manual", httpProxy: `127.0.0.1:${forwarder.port}` } },
      });
      await firstRun(app, core.url);
      await (await waitFor(app, "[data-testid=tab-documents]")).click();
      await waitFor(app, "[data-testid=vault-file-input]");
      await pickFile(app, "page.pdf", onePagePdf("KESTRA").toString("base64"));
      await openRow(app, "page.pdf");

      // The frame has no sandbox; its document is the engine's wrapper around its own viewer.
      const frame = await waitFor(app, "[role=dialog] iframe");
      expect(await frame.getAttribute("sandbox")).toBeNull();
      await app.driver.wait(
        () =>
          app!.driver.executeScript<boolean>(
            `const inner = document.querySelector("[role=dialog] iframe").contentDocument?.querySelector("iframe");
             // the viewer itself runs in an origin of its own, out of the page's reach
             return Boolean(inner?.src.startsWith("webkit-pdfjs-viewer:")) && inner.contentDocument === null;`,
          ),
        hangGuardMs,
      );
      // The spinner over the frame goes once the viewer has loaded.
      await app.driver.wait(async () => (await countOf(app!, "[data-testid=preview-loading]")) === 0, hangGuardMs);
      // The page shows: within the frame, a white page with dark letters on it.
      const box = await app.driver.executeScript<{ x: number; y: number; w: number; h: number }>(
        `const r = document.querySelector("[role=dialog] iframe").getBoundingClientRect(), s = devicePixelRatio;
         return { x: Math.round(r.x * s), y: Math.round(r.y * s), w: Math.round(r.width * s), h: Math.round(r.height * s) };`,
      );
      // The viewer draws the page a moment after it loads: the screen is looked at until it shows.
      const drawn = async () => {
        const png = Buffer.from(await app!.driver.takeScreenshot(), "base64");
        mkdirSync(join(resultsDir, "screens"), { recursive: true });
        writeFileSync(join(resultsDir, "screens", "44-window-vault-pdf.png"), png);
        const pixels = pngPixels(png);
        const page = { left: Infinity, top: Infinity, right: -1, bottom: -1, white: 0 };
        for (let y = box.y; y < box.y + box.h; y++) {
          for (let x = box.x; x < box.x + box.w; x++) {
            if (pixels.brightness(x, y) < 250) continue;
            page.white++;
            page.left = Math.min(page.left, x);
            page.right = Math.max(page.right, x);
            page.top = Math.min(page.top, y);
            page.bottom = Math.max(page.bottom, y);
          }
        }
        let dark = 0;
        for (let y = page.top; y <= page.bottom; y++) {
          for (let x = page.left; x <= page.right; x++) if (pixels.brightness(x, y) < 60) dark++;
        }
        return { white: page.white, dark };
      };
      let page = { white: 0, dark: 0 };
      await until(async () => {
        page = await drawn();
        return page.white > box.w * box.h * 0.1 && page.dark > page.white * 0.02;
      }, "the PDF's page drawn");
      expect(page.white).toBeGreaterThan(box.w * box.h * 0.1);
      expect(page.dark).toBeGreaterThan(page.white * 0.02);

      // The viewer's frame has taken the focus after a click inside it, so the page hears no keys: the host passes
      // Escape on, and it closes the preview.
      await app.driver.actions().move({ origin: frame }).click().perform();
      await app.driver.wait(
        () => app!.driver.executeScript<boolean>(`return document.activeElement?.tagName === "IFRAME";`),
        10_000,
      );
      // A key from the display, as the user's is: the driver's own keys go straight to the engine, past the window.
      execFileSync("xdotool", ["windowactivate", "--sync", app.windowId(), "key", "Escape"]);
      await app.driver.wait(
        async () => (await countOf(app!, "[role=dialog]")) === 0,
        hangGuardMs,
        "Escape inside the PDF frame did not close the preview",
      );

      // Bytes that are not a PDF, though declared one by their name, never reach a frame.
      const trap = "<html><body><script>parent.document.title = 'reached';</script>hello</body></html>";
      await pickFile(app, "trap.pdf", Buffer.from(trap).toString("base64"));
      await openRow(app, "trap.pdf");
      const dialog = await app.driver.findElement(By.css("[role=dialog]"));
      expect(await dialog.getText()).toContain("trap.pdf");
      expect(await dialog.getText()).toContain("(1 KB)");
      expect(await app.driver.findElements(By.css("[role=dialog] iframe"))).toHaveLength(0);
      expect(await app.driver.getTitle()).not.toContain("reached");
    } finally {
      await forwarder.close();
      core.stop();
    }
  });

  it("uploads and opens a document, and exports it only where the save dialog says", async () => {
    const core = await startStandIn();
    const forwarder = await startCoreForwarder(core.url);
    const capabilities = { proxy: { proxyType: "manual", httpProxy: `127.0.0.1:${forwarder.port}` } };
    const saveDir = mkdtempSync(join(tmpdir(), "kv-export-"));
    const answers = join(saveDir, "..", `${saveDir.split("/").pop()}-answers`);
    // The host consumes each answer when its download asks for a destination.
    const answer = (...lines: string[]) => writeFileSync(answers, lines.join("\n"));
    const consumed = () => until(() => !existsSync(answers), "the answer taken by the host");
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
        let shown: string[] = [];
        await until(async () => {
          shown = await app!.driver.executeScript<string[]>("return window.__kvAlerts.splice(0)");
          return shown.length > 0;
        }, "an alert");
        return shown;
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
