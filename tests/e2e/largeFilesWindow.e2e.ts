import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fromBase64 } from "../../web/foundation/codecs";
import { jsonBlob } from "../../web/foundation/http/jsonBody";
import { kestraSendContent } from "../../web/requests/messagePayloads";
import { launchApp, type RunningApp } from "./app-harness";
import { startCoreForwarder } from "./coreForwarder";
import { type CryptoPeer, cryptoPeer } from "./cryptoPeer";
import { fill, fillSource } from "./sameBytes";
import { screensDir, startStandIn } from "./webHarness";
import { accountToken } from "./windowAccount";
import { afterPolls, polled, serviceAnsweredAfter, untilPolled } from "./waits";
import { firstRun, importAndOpenDocument, pin, submit, type, waitFor } from "./windowSteps";

// Files of 20 MiB cross the real window in both directions; the 200 MiB runs are benchmarks.
const size = 20 * 1024 * 1024;
const digest = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");

let core: Awaited<ReturnType<typeof startStandIn>>;
let forwarder: Awaited<ReturnType<typeof startCoreForwarder>>;
let app: RunningApp;
let peer: CryptoPeer;
let nodeId: string;
let email: string;
const folder = mkdtempSync(join(tmpdir(), "kv-large-files-"));
const answers = join(folder, "answers");

beforeAll(async () => {
  core = await startStandIn();
  forwarder = await startCoreForwarder(core.url);
  app = await launchApp({
    capabilities: { proxy: { proxyType: "manual", httpProxy: `127.0.0.1:${forwarder.port}` } },
    env: { KV_TEST_SAVE_ANSWERS: answers },
  });
  await app.driver.manage().setTimeouts({ script: 300_000 });
  email = await firstRun(app, core.url);
  peer = await cryptoPeer(core.url, await accountToken(core.url, email));
  nodeId = JSON.parse(String((await app.invoke("secure_store_get", { key: "node_identity" })).value)).id;
}, 300_000);
afterAll(async () => {
  await app?.close();
  await forwarder?.close();
  core?.stop();
  rmSync(folder, { recursive: true, force: true });
});

const fileBubbles = () => app.driver.findElements(By.css("[data-testid=file-name]"));

/** From now on, records every percentage a transfer spinner shows, however briefly. */
const watchPercents = () =>
  app.driver.executeScript(
    `window.__kvPercents = [];
     window.__kvPercentWatch?.disconnect();
     const record = () => document.querySelectorAll("[data-testid=transfer-percent]").forEach((shown) => window.__kvPercents.push(shown.textContent));
     window.__kvPercentWatch = new MutationObserver(record);
     window.__kvPercentWatch.observe(document.body, { subtree: true, childList: true, characterData: true });`,
  );
const percentsSeen = async () =>
  ((await app.driver.executeScript("return window.__kvPercents;")) as string[]).map((text) => {
    expect(text).toMatch(/^\d{1,3}\s?%$/u);
    return Number.parseInt(text, 10);
  });

describe("a 20 MiB KestraSend file in the real window", () => {
  it("is sent from the composer so that the peer reads it, and a peer's file opens from its bubble", async () => {
    await (await waitFor(app, "[data-testid=tab-mesh]")).click();
    await (await waitFor(app, `[data-testid=peer-entry-${peer.nodeId}]`)).click();
    await watchPercents();
    await app.driver.executeScript(
      `const input = document.querySelector("[data-testid=file-chooser]");
       const transfer = new DataTransfer();
       transfer.items.add(new File([(${fillSource})(arguments[0])], "misure è.bin", { type: "application/x-kv" }));
       input.files = transfer.files;
       input.dispatchEvent(new Event("change", { bubbles: true }));`,
      size,
    );
    await waitFor(app, "[data-testid=transfer-percent]");
    mkdirSync(screensDir, { recursive: true });
    writeFileSync(
      join(screensDir, "45-window-kestrasend-progress.png"),
      Buffer.from(await app.driver.takeScreenshot(), "base64"),
    );
    await app.driver.wait(async () => (await fileBubbles()).length === 1, 240_000);
    // the send showed how far it had come on the way, not only its start and end
    expect((await percentsSeen()).some((percent) => percent > 0 && percent < 100)).toBe(true);

    const bytes = fill(size);
    // the window's node as the peer's contact list gives it: its keys
    const windowNode = (await peer.call("GET", `/api/mesh/peers?my_node_id=${peer.nodeId}`)).peers.find(
      (entry: { node_id: string }) => entry.node_id === nodeId,
    );
    const registered = new Map([[nodeId, windowNode.kv_public_key]]);
    const page = await peer.call("GET", `/api/mesh/messages?node_id=${peer.nodeId}&peer_node_id=${nodeId}`);
    const listed = page.messages[0];
    const whole = await peer.call("GET", `/api/mesh/messages/${listed.id}?node_id=${peer.nodeId}`);
    const payload = JSON.parse(await peer.node.vault.decryptMeshMessage(whole.message, peer.nodeId, registered));
    expect({ ...payload, base64: undefined }).toEqual({ filename: "misure è.bin", mimeType: "application/x-kv", size });
    expect(digest(fromBase64(payload.base64))).toBe(digest(bytes));

    // the peer's own file, different bytes, sent the way every client sends one
    const theirs = bytes.map((byte) => byte ^ 0x5a);
    const { plaintext, metadata } = kestraSendContent(new File([theirs], "risposta.bin"));
    const windowKey = windowNode.kem_public_key;
    const body = {
      sender_node_id: peer.nodeId,
      recipient_node_id: nodeId,
      message_type: "kestrasend",
      metadata,
      ...(await peer.node.vault.encryptMeshPayload(peer.nodeId, nodeId, windowKey, plaintext)),
    };
    const posted = await fetch(`${core.url}/api/mesh/send`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${peer.token}` },
      body: jsonBlob(body),
    });
    expect(posted.status).toBe(201);

    await untilPolled(app, polled.conversation, async () => expect(await fileBubbles()).toHaveLength(2));
    await watchPercents();
    await (await fileBubbles())[1].click();
    const shown = await app.driver.wait(until.elementLocated(By.css("[data-testid=preview-export]")), 240_000);
    // the answer announces its length, so the bubble told how much of it was read
    expect((await percentsSeen()).length).toBeGreaterThan(0);
    expect(await shown.isDisplayed()).toBe(true);
    expect(await app.driver.findElement(By.css("[role=dialog]")).getText()).toContain("risposta.bin");
    // saved through the host's dialog, the opened file is the peer's, byte for byte
    const saved = join(folder, "saved.bin");
    writeFileSync(answers, saved);
    await shown.click();
    await app.driver.wait(() => existsSync(saved) && statSync(saved).size === size, 120_000);
    expect(digest(readFileSync(saved))).toBe(digest(theirs));
  });
});

describe("a 20 MiB document in the real window", () => {
  it("is uploaded from disk, opened with its digest checked, and exported byte for byte", async () => {
    // the previous test leaves its preview open
    await app.driver.executeScript(
      `const close = [...document.querySelectorAll("[role=dialog] header button")].pop(); close?.click();`,
    );
    const bytes = fill(size).map((byte) => byte ^ 0xa5);
    const chosen = join(folder, "registro.bin");
    writeFileSync(chosen, bytes);
    const shown = await importAndOpenDocument(app, chosen);
    const header = await app.driver.executeScript<string>(
      'return [...document.querySelectorAll("[role=dialog] header")].pop().textContent',
    );
    expect(header).toContain("registro.bin");
    expect(header).toContain(digest(bytes).slice(0, 24));
    const saved = join(folder, "registro-saved.bin");
    writeFileSync(answers, saved);
    await shown.click();
    await app.driver.wait(() => existsSync(saved) && statSync(saved).size === size, 120_000);
    expect(digest(readFileSync(saved))).toBe(digest(bytes));
  });
});

describe("a lock while a 20 MiB document opens", () => {
  it("leaves no preview after the unlock and nothing in the page's memory registry", async () => {
    await app.driver.executeScript(
      `const close = [...document.querySelectorAll("[role=dialog] header button")].pop(); close?.click();`,
    );
    const listed = await fetch(`${core.url}/api/documents/list`, {
      headers: { Authorization: `Bearer ${await accountToken(core.url, email)}` },
    });
    const documentId = (await listed.json()).documents[0].id;
    // the envelope comes late, so that the lock surely falls while the document is being opened
    await fetch(`${core.url}/__test/inject`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ path: `/api/documents/${documentId}/download-kvale`, delay_ms: 1500 }),
    });
    await app.driver.executeScript(`document.querySelector("[data-testid=vault-doc-row]").click();`);
    // the row's spinner: the document is being opened
    await waitFor(app, "[data-testid=vault-doc-row] .animate-spin");
    const locked = Date.now();
    await (await waitFor(app, "[data-testid=lock-button]")).click();
    // the unlock brings back the tab that was open
    await type(app, "#unlock-pin", pin);
    await submit(app);
    await waitFor(app, "[data-testid=vault-doc-row]");
    // The envelope the service held goes out once the hold is over; two more polls leave the window time to open it.
    await serviceAnsweredAfter(core.url, locked + 1500);
    await afterPolls(app, polled.documents, 1);
    expect(await app.driver.findElements(By.css("[data-testid=preview-export]"))).toHaveLength(0);
    expect(await app.driver.executeScript("return window.__kvRegistryScan();")).toEqual({
      buffers: 0,
      unwiped: 0,
      urls: 0,
    });
  });
});
