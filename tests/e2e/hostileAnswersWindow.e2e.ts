// Hostile answers in the real window, with what the user sees. The core service sits on another
// origin than the page and compresses every answer (gzip, Content-Length of the compressed body,
// Content-Encoding hidden from the page); on top of that, one answer at a time is made hostile:
//
// | answer                                     | the user sees                                          |
// |--------------------------------------------|--------------------------------------------------------|
// | every answer gzip with a length            | sign-up, enrolment and a document opened, digest shown |
// | groups with ids ".", "..", "a/b", "a\nb"   | only the well-formed groups; no request names them     |
// | a voice note with a 1,000,000-bar waveform | the note drawn with 36 bars                            |
// | the document list as 50 MiB                | the list as it was; the answer stopped at its cap      |
// | an envelope with 100,000 key copies        | a clear error, the copies never tried on the page      |
import { createHash } from "node:crypto";
import type { ServerResponse } from "node:http";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { toBase64 } from "../../web/foundation/codecs";
import { wavFile } from "../../web/foundation/testing/wavFile";
import { voiceNoteContent } from "../../web/requests/messagePayloads";
import { launchApp, testBuildDir, type RunningApp } from "./app-harness";
import { compiledCoreOrigin, startCoreRouter } from "./coreRouter";
import { type CryptoPeer, cryptoPeer } from "./cryptoPeer";
import { startHostileCore } from "./hostileCore";
import { startStandIn } from "./webHarness";
import { accountToken, pickFile } from "./windowAccount";
import { hangGuardMs } from "./waits";
import { firstRun, shot, waitFor } from "./windowSteps";

let standIn: Awaited<ReturnType<typeof startStandIn>>;
let core: Awaited<ReturnType<typeof startHostileCore>>;
let router: Awaited<ReturnType<typeof startCoreRouter>>;
let app: RunningApp;
let peer: CryptoPeer;
let nodeId: string;

beforeAll(async () => {
  standIn = await startStandIn();
  core = await startHostileCore(standIn.url);
  router = await startCoreRouter({ coreOrigin: compiledCoreOrigin(testBuildDir), standIn: core.url });
  app = await launchApp({
    capabilities: { proxy: { proxyType: "manual", httpProxy: `127.0.0.1:${router.port}` } },
  });
  const email = await firstRun(app, standIn.url);
  peer = await cryptoPeer(standIn.url, await accountToken(standIn.url, email));
  nodeId = JSON.parse(String((await app.invoke("secure_store_get", { key: "node_identity" })).value)).id;
  // the page's alerts, recorded instead of shown
  await app.driver.executeScript("window.__kvAlerts = []; window.alert = (text) => window.__kvAlerts.push(text);");
}, 300_000);
afterAll(async () => {
  await app?.close();
  await router?.close();
  await core?.close();
  standIn?.stop();
});

const alerts = () => app.driver.executeScript<string[]>("return window.__kvAlerts;");
const tab = async (name: string) => (await waitFor(app, `[data-testid=tab-${name}]`)).click();
const documentRows = () => app.driver.findElements(By.css("[data-testid=vault-doc-row]"));

describe("hostile answers in the real window", () => {
  it("reads every answer gzip with a length from the core's origin: a document opens with its digest", async () => {
    const bytes = Uint8Array.from({ length: 300_000 }, (_, at) => (at * 7919) % 251);
    await tab("documents");
    await pickFile(app, "compresso.bin", toBase64(bytes));
    await app.driver.wait(async () => (await documentRows()).length === 1, 120_000);
    await (await documentRows())[0].click();
    await app.driver.wait(until.elementLocated(By.css("[data-testid=preview-export]")), 120_000);
    const header = await app.driver.executeScript<string>(
      'return [...document.querySelectorAll("[role=dialog] header")].pop().textContent',
    );
    expect(header).toContain(createHash("sha256").update(bytes).digest("hex").slice(0, 24));
    expect(core.asked.some((line) => /^GET \/api\/documents\/[^/]+\/download-kvale$/.test(line))).toBe(true);
    await shot(app, "hostile-gzip-document");
    await app.driver.executeScript(
      `const close = [...document.querySelectorAll("[role=dialog] header button")].pop(); close?.click();`,
    );
  });

  it("drops groups whose ids could name another resource, and sends no request for them", async () => {
    const hostile = [".", "..", "a/b", "a\nb"];
    core.hostilities.push({
      path: /^\/api\/mesh\/groups\?/,
      rewrite: (answer) => ({
        ...answer,
        groups: [...hostile, "kept-group"].map((id) => ({
          id,
          name: `Group ${JSON.stringify(id)}`,
          creator_node_id: peer.nodeId,
          members: [{ node_id: peer.nodeId, kem_public_key: "" }],
        })),
      }),
    });
    await tab("mesh");
    await app.driver.wait(until.elementLocated(By.css("[data-testid=group-entry-kept-group]")), hangGuardMs);
    const entries = await app.driver.executeScript<string[]>(
      'return [...document.querySelectorAll("[data-testid^=group-entry-]")].map((entry) => entry.dataset.testid);',
    );
    expect(entries).toEqual(["group-entry-kept-group"]);
    expect(core.asked.filter((line) => /\/api\/mesh\/groups\/(?!kept-group)/.test(line))).toEqual([]);
    core.hostilities.length = 0;
  });

  it("draws a contact's voice note with a million-entry waveform as 36 bars", async () => {
    const waveform = Array.from({ length: 1_000_000 }, (_, at) => (at % 10) / 10);
    const { plaintext, metadata } = voiceNoteContent({
      audioBytes: wavFile(1, 0.3),
      mimeType: "audio/wav",
      durationSec: 1,
      waveform,
    });
    // The service refuses metadata past its cap; the encrypted payload, which no service can
    // read, carries the million entries, and the player takes the payload's waveform first.
    const sent = await peer.sendFile(nodeId, plaintext, { ...metadata, waveform: waveform.slice(0, 36) });
    expect(sent.detail).toBeUndefined();
    await (
      await app.driver.wait(until.elementLocated(By.css(`[data-testid=peer-entry-${peer.nodeId}]`)), hangGuardMs)
    ).click();
    const lastBar = await app.driver.wait(until.elementLocated(By.css('[aria-label="36/36"]')), hangGuardMs);
    expect(await lastBar.isDisplayed()).toBe(true);
    const bars = await app.driver.executeScript<number>(
      'return document.querySelectorAll("[aria-label$=\\"/36\\"]").length;',
    );
    expect(bars).toBe(36);
    await shot(app, "hostile-waveform");
  });

  it("stops an ordinary answer of 50 MiB at its cap and keeps the list it had", async () => {
    let written = 0;
    let hungUp = false;
    core.hostilities.push({
      path: /^\/api\/documents\/list/,
      answer: (outgoing: ServerResponse) => {
        outgoing.on("close", () => (hungUp = true));
        outgoing.writeHead(200, { "Content-Type": "application/json" });
        const slice = Buffer.alloc(1 << 20, 0x20);
        const more = () => {
          while (written < 50 << 20 && !outgoing.destroyed) {
            written += slice.length;
            if (!outgoing.write(slice)) return void outgoing.once("drain", more);
          }
          outgoing.end();
        };
        more();
      },
    });
    await tab("documents");
    await app.driver.wait(() => hungUp, hangGuardMs);
    expect(written).toBeLessThan(50 << 20);
    core.hostilities.length = 0;
    expect(await documentRows()).toHaveLength(1);
    expect(await alerts()).toEqual([]);
  });

  it("refuses an envelope with 100,000 key copies with a clear error, read and refused off the page", async () => {
    core.hostilities.push({
      path: /\/download-kvale$/,
      rewrite: (envelope) => {
        const copies = envelope.recipients as unknown[];
        return { ...envelope, recipients: Array.from({ length: 100_000 }, () => copies[0]) };
      },
    });
    await (await documentRows())[0].click();
    await app.driver.wait(async () => (await alerts()).length === 1, 120_000);
    expect(await alerts()).toEqual(["Busta del documento non valida: troppe copie della chiave."]);
    expect(await app.driver.findElements(By.css("[data-testid=preview-export]"))).toHaveLength(0);
    core.hostilities.length = 0;
    await tab("mesh");
    await waitFor(app, `[data-testid=peer-entry-${peer.nodeId}]`);
  });
});
