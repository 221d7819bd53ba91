// @e2e-parallel: browser pages on a stand-in of its own; no window, keyring, sound server or fixed port.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createHash, randomBytes } from "node:crypto";
import { readFile } from "node:fs/promises";
import { befriend, type BrowserNode, browserNode, corePost, openChat, reloadAndUnlock, sendText } from "./browserNodes";
import { afterPolls, polled, untilPolled } from "./waits";
import { screensDir, startWebStack, type WebStack } from "./webHarness";

let stack: WebStack;
let ana: BrowserNode;
let bea: BrowserNode;
let cleo: BrowserNode;

beforeAll(async () => {
  stack = await startWebStack();
  ana = await browserNode(stack, "ana");
  // A name that looks like markup must come back as plain text.
  bea = await browserNode(stack, "bea", "<img src=x onerror=alert(1)>");
  cleo = await browserNode(stack, "cleo", "Cleo");
  await befriend(stack, ana, bea);
  await befriend(stack, ana, cleo);
  await befriend(stack, bea, cleo);
});
afterAll(async () => {
  await stack?.close();
});

async function shot(page: Page, name: string) {
  await page.waitForTimeout(250);
  await page.screenshot({ path: join(screensDir, `${name}.png`) });
}

// What the page shows after its own action.
const soon = <T>(read: () => Promise<T>) => expect.poll(read);

const texts = (page: Page) => page.getByTestId("message-text").allTextContents();

// What another node changed: an open chat shows it at its next poll of the conversation.
const polledTexts = (node: BrowserNode, expected: string[]) =>
  untilPolled(node.page, polled.conversation, async () => expect(await texts(node.page)).toEqual(expected));

describe("direct chats between two browser nodes", () => {
  it("sends both ways, edits and deletes", async () => {
    await openChat(ana, `peer-entry-${bea.nodeId}`);
    await sendText(ana, "Ciao Bea, <b>sono</b> Ana");
    await openChat(bea, `peer-entry-${ana.nodeId}`);
    await polledTexts(bea, ["Ciao Bea, <b>sono</b> Ana"]);
    await sendText(bea, "Ciao Ana!");
    await polledTexts(ana, ["Ciao Bea, <b>sono</b> Ana", "Ciao Ana!"]);
    expect(await ana.page.locator("[data-testid=message-list] b").count()).toBe(0);
    expect(await ana.page.getByTestId("peer-header").textContent()).toContain("<img src=x onerror=alert(1)> Rossi");
    expect(await ana.page.locator("[data-testid=mesh-tab] img").count()).toBe(0);

    await ana.page.getByTestId("edit-message").first().click();
    await ana.page.getByTestId("editing-banner").waitFor();
    expect(await ana.page.getByTestId("composer-input").inputValue()).toBe("Ciao Bea, <b>sono</b> Ana");
    await ana.page.getByTestId("composer-input").fill("Ciao Bea, modificato");
    await ana.page.getByTestId("composer-send").click();
    await soon(() => texts(ana.page)).toEqual(["Ciao Bea, modificato", "Ciao Ana!"]);
    await polledTexts(bea, ["Ciao Bea, modificato", "Ciao Ana!"]);
    await soon(() => bea.page.getByText("edited", { exact: false }).count()).toBeGreaterThan(0);
    await shot(bea.page, "chat-01-direct");

    await bea.page.getByTestId("delete-message").click();
    await soon(() => texts(bea.page)).toEqual(["Ciao Bea, modificato"]);
    await polledTexts(ana, ["Ciao Bea, modificato"]);
    expect([...ana.alerts, ...bea.alerts]).toEqual([]);
  });

  it("loads an older page when the list is scrolled to its top", async () => {
    for (let i = 1; i <= 12; i++) await sendText(bea, `older ${i}`);
    await reloadAndUnlock(ana);
    await openChat(ana, `peer-entry-${bea.nodeId}`);
    await soon(() => ana.page.getByTestId("message-text").count()).toBe(10);
    await ana.page.getByTestId("load-older").waitFor();
    // The opened chat scrolls to its newest message first; the user then scrolls back up.
    const list = ana.page.getByTestId("message-list");
    await soon(() => list.evaluate((element) => element.scrollTop)).toBeGreaterThan(18);
    await list.evaluate((element) => element.scrollTo({ top: 0 }));
    await soon(() => ana.page.getByTestId("message-text").count()).toBe(13);
    const shown = await texts(ana.page);
    expect(shown[0]).toBe("Ciao Bea, modificato");
    expect(shown.at(-1)).toBe("older 12");
    expect(new Set(shown).size).toBe(13);
  });

  it("keeps a pinned chat on top, also after a reload", async () => {
    const order = () =>
      ana.page
        .locator("[data-testid^=peer-entry-]")
        .evaluateAll((entries) => entries.map((entry) => entry.dataset.testid));
    await ana.page.getByTestId("tab-mesh").click();
    await sendText(bea, "unread for ana");
    await untilPolled(ana.page, polled.peers, async () =>
      expect(await order()).toEqual([`peer-entry-${bea.nodeId}`, `peer-entry-${cleo.nodeId}`]),
    );
    await ana.page.getByTestId(`peer-entry-${cleo.nodeId}`).getByTestId("pin-toggle").click();
    await soon(order).toEqual([`peer-entry-${cleo.nodeId}`, `peer-entry-${bea.nodeId}`]);
    await reloadAndUnlock(ana);
    await ana.page.getByTestId("tab-mesh").click();
    await soon(order).toEqual([`peer-entry-${cleo.nodeId}`, `peer-entry-${bea.nodeId}`]);
    // The pin did not open the chat.
    expect(await ana.page.getByTestId("conversation").count()).toBe(0);
    await shot(ana.page, "chat-02-pinned");
  });

  it("sends a KestraSend file of a few MB and opens it with the same bytes", async () => {
    const bytes = randomBytes(3 * 1024 * 1024 + 17);
    const digest = (data: Buffer) => createHash("sha256").update(data).digest("hex");
    await openChat(ana, `peer-entry-${bea.nodeId}`);
    await ana.page.getByTestId("file-chooser").setInputFiles({
      name: "<img src=x onerror=alert(1)>piano.bin",
      mimeType: "application/octet-stream",
      buffer: bytes,
    });
    await openChat(bea, `peer-entry-${ana.nodeId}`);
    const fileBubble = bea.page.getByTestId("file-name").filter({ hasText: "piano" });
    await soon(() => ana.page.getByTestId("file-name").filter({ hasText: "piano" }).count()).toBe(1);
    await untilPolled(bea.page, polled.conversation, async () => expect(await fileBubble.count()).toBe(1));
    expect(await bea.page.locator("[data-testid=message-list] img").count()).toBe(0);
    await fileBubble.click();
    await bea.page.getByRole("dialog").waitFor();
    await shot(bea.page, "chat-03-file-preview");
    const [download] = await Promise.all([
      bea.page.waitForEvent("download"),
      bea.page.getByRole("button", { name: "Export to disk" }).click(),
    ]);
    expect(digest(await readFile(await download.path()))).toBe(digest(bytes));
    await bea.page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
    expect(bea.alerts).toEqual([]);
  });
});

describe("a group of three nodes", () => {
  it("is used by all three and left by one", async () => {
    const created = await corePost(
      stack,
      "/api/mesh/groups",
      { name: "Progetto <b>X</b>", creator_node_id: ana.nodeId, member_node_ids: [bea.nodeId, cleo.nodeId] },
      ana.token,
    );
    const groupId = created.group.id;
    for (const node of [ana, bea, cleo]) await openChat(node, `group-entry-${groupId}`);
    await sendText(ana, "Riunione alle 10");
    await polledTexts(cleo, ["Riunione alle 10"]);
    await sendText(cleo, "Ci sarò");
    await polledTexts(bea, ["Riunione alle 10", "Ci sarò"]);
    expect(await ana.page.getByTestId("group-header").textContent()).toContain("3");
    expect(await bea.page.getByTestId("delete-or-leave-group").textContent()).toBe("Leave group");
    expect(await ana.page.getByTestId("delete-or-leave-group").textContent()).toBe("Delete group");
    await shot(cleo.page, "chat-04-group");

    await bea.page.getByTestId("delete-or-leave-group").click();
    expect(await bea.page.getByRole("dialog").textContent()).toContain("(Progetto <b>X</b>)");
    await bea.page.getByTestId("confirm-action").click();
    await soon(() => bea.page.getByTestId("conversation").count()).toBe(0);
    await soon(() => bea.page.getByTestId(`group-entry-${groupId}`).count()).toBe(0);
    // The other members' open group takes the new member set at the next group poll.
    await untilPolled(ana.page, polled.groups, async () =>
      expect(await ana.page.getByTestId("group-header").textContent()).toContain("(2 "),
    );
    await sendText(ana, "Solo noi due");
    await polledTexts(cleo, ["Riunione alle 10", "Ci sarò", "Solo noi due"]);
    expect([...ana.alerts, ...bea.alerts, ...cleo.alerts]).toEqual([]);
  });
});

describe("the unread count in the title and the desktop notifications", () => {
  it("shows the count and notifies once per rise, without the message text", async () => {
    await cleo.page.getByTestId("tab-home").click();
    const before = (await cleo.notifications()).length;
    const title = () => cleo.page.title();
    await openChat(ana, `peer-entry-${cleo.nodeId}`);
    await sendText(ana, "testo segreto uno");
    await untilPolled(cleo.page, polled.peers, async () => expect(await title()).toBe("(1) Kestravale"));
    await soon(async () => (await cleo.notifications()).slice(before)).toEqual([
      { title: "🔐 KV Chat · ana desk", body: "New Post-Quantum encrypted message (ML-KEM-768)" },
    ]);
    await openChat(cleo, `peer-entry-${ana.nodeId}`);
    await soon(title).toBe("Kestravale");
    // The chat stays open behind the home tab: a message that arrives there is not read until it can be seen.
    await cleo.page.getByTestId("tab-home").click();
    await sendText(ana, "testo segreto due");
    await untilPolled(cleo.page, polled.peers, async () => expect(await title()).toBe("(1) Kestravale"));
    await soon(async () => (await cleo.notifications()).length - before).toBe(2);
    expect(JSON.stringify(await cleo.notifications())).not.toContain("segreto");
    // Time for the hidden chat's poll, had it kept polling, and for the unread count that would follow it.
    await afterPolls(cleo.page, polled.peers);
    expect(await title()).toBe("(1) Kestravale");
    await cleo.page.getByTestId("tab-mesh").click();
    await soon(() => texts(cleo.page)).toContain("testo segreto due");
    await soon(title).toBe("Kestravale");
  });

  it("a message reaching a chat shown in a window that is not focused stays unread until the window is focused", async () => {
    const title = () => cleo.page.title();
    await cleo.page.getByTestId("tab-mesh").click();
    await openChat(cleo, `peer-entry-${ana.nodeId}`);
    await soon(title).toBe("Kestravale");
    const before = (await cleo.notifications()).length;
    // Another window comes to the front: the page keeps its chat on screen but loses the focus.
    await cleo.page.evaluate(() => {
      document.hasFocus = () => false;
      window.dispatchEvent(new Event("blur"));
    });
    await sendText(ana, "testo segreto tre");
    await untilPolled(cleo.page, polled.peers, async () => expect(await title()).toBe("(1) Kestravale"));
    await soon(async () => (await cleo.notifications()).slice(before)).toEqual([
      { title: "🔐 KV Chat · ana desk", body: "New Post-Quantum encrypted message (ML-KEM-768)" },
    ]);
    await afterPolls(cleo.page, polled.peers);
    expect(await title()).toBe("(1) Kestravale");
    expect(await texts(cleo.page)).not.toContain("testo segreto tre");
    await cleo.page.evaluate(() => {
      document.hasFocus = () => true;
      window.dispatchEvent(new Event("focus"));
    });
    await soon(() => texts(cleo.page)).toContain("testo segreto tre");
    await soon(title).toBe("Kestravale");
  });
});
