// @e2e-parallel: browser pages on a stand-in of its own; no window, keyring, sound server or fixed port.
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { newAccount, registeredNode } from "./enrolledPage";
import {
  accountAnswers,
  contactName,
  documentName,
  folderName,
  groupName,
  groupsAnswer,
  largeAccount,
  nodeName,
  serveAnswers,
} from "./largeAccount";
import { shot, startWebStack, type WebStack } from "./webHarness";

let stack: WebStack;

beforeAll(async () => {
  stack = await startWebStack();
});
afterAll(async () => {
  await stack?.close();
});

/** Far more than a screen holds, far fewer than the lists. */
const rowBound = 300;

const rowsInPage = (page: Page) =>
  page.evaluate(() => document.querySelectorAll("li, [data-testid=vault-folder-card]").length);

/** Scrolls the element to its end until the entry is in view: the rows below are made as the list is scrolled. */
async function scrollUntilShown(scroller: Locator, entry: Locator): Promise<void> {
  await expect
    .poll(async () => {
      await scroller.evaluate((element) => {
        element.scrollTop = element.scrollHeight;
      });
      return entry.isVisible();
    })
    .toBe(true);
}

async function unlock(page: Page): Promise<void> {
  await page.locator("#unlock-pin").fill("482915");
  await page.getByRole("button", { name: "Unlock with PIN" }).click();
  await page.getByTestId("home-node-name").waitFor();
}

describe("a large account in the browser", () => {
  it("chats, contacts and documents by the thousand: a few hundred rows at most, the last entry reached by scrolling and by a search", async () => {
    const { page } = await registeredNode(stack, newAccount("Ana", "ana"), "Ana Desk");
    const last = {
      contact: largeAccount.contacts - 1,
      node: largeAccount.nodes - 1,
      group: largeAccount.groups - 1,
      document: largeAccount.documents - 1,
      folder: largeAccount.chainDepth - 1,
    };
    await serveAnswers(page, { ...accountAnswers(largeAccount) });
    await page.reload();
    await unlock(page);

    await page.getByTestId("tab-mesh").click();
    const chats = page.getByTestId("tab-content-mesh");
    await chats.getByTestId("peer-entry-node-0").or(chats.getByTestId("group-entry-group-0")).first().waitFor();
    expect(await rowsInPage(page)).toBeLessThan(rowBound);
    await scrollUntilShown(chats.locator("aside"), chats.getByTestId(`peer-entry-node-${last.node}`));
    expect(await rowsInPage(page)).toBeLessThan(rowBound);
    await shot(page, "large-lists-chats-end");
    await chats.getByTestId("chat-search").fill(nodeName(last.node));
    await chats.getByTestId(`peer-entry-node-${last.node}`).waitFor();
    await chats.getByTestId("chat-search").fill(groupName(last.group));
    await chats.getByTestId(`group-entry-group-${last.group}`).waitFor();
    await chats.getByTestId("chat-search").fill("");

    await chats.getByTestId("open-contacts").click();
    const contacts = page.getByTestId("contacts-modal");
    await contacts.getByText(contactName(0), { exact: true }).waitFor();
    expect(await rowsInPage(page)).toBeLessThan(rowBound);
    const lastContact = contacts.getByText(contactName(last.contact), { exact: true });
    await scrollUntilShown(contacts.locator(".overflow-y-auto").first(), lastContact);
    expect(await rowsInPage(page)).toBeLessThan(rowBound);
    await contacts.getByPlaceholder("Filter contacts...").fill(contactName(last.contact));
    await expect.poll(() => contacts.getByTestId("contact-row").count()).toBe(1);
    await lastContact.waitFor();
    await page.keyboard.press("Escape");

    await page.getByTestId("tab-documents").click();
    const vault = page.getByTestId("tab-content-documents");
    await vault.getByText(documentName(0), { exact: true }).waitFor();
    expect(await rowsInPage(page)).toBeLessThan(rowBound);
    await scrollUntilShown(vault, vault.getByText(documentName(last.document), { exact: true }));
    expect(await rowsInPage(page)).toBeLessThan(rowBound);
    await shot(page, "large-lists-documents-end");
    const search = page.getByPlaceholder("Search folders or .kvale documents...");
    await search.fill(documentName(last.document));
    await expect.poll(() => vault.getByTestId("vault-doc-row").count()).toBe(1);
    await search.fill(folderName(last.folder));
    await expect.poll(() => vault.getByTestId("vault-folder-card").count()).toBe(1);
    await vault.getByTestId("vault-folder-card").getByText(folderName(last.folder), { exact: true }).waitFor();
  });

  it("a page of 3,000 messages when 10 were asked shows 10, and says older ones exist", async () => {
    const { page } = await registeredNode(stack, newAccount("Bea", "bea"), "Bea Desk");
    const messages = Array.from({ length: 3000 }, (_, i) => ({
      id: `message-${i}`,
      sender_node_id: "node-0",
      created_at: new Date(Date.parse("2026-06-01T12:00:00Z") + i * 1000).toISOString(),
      message_type: "chat",
      ciphertext: "unreadable",
    }));
    await serveAnswers(page, {
      ...accountAnswers({ contacts: 1, nodes: 1, groups: 0, documents: 0, chainDepth: 0 }),
      "/api/mesh/messages": JSON.stringify({ messages, has_more: false }),
    });
    await page.reload();
    await unlock(page);

    await page.getByTestId("tab-mesh").click();
    const chats = page.getByTestId("tab-content-mesh");
    await chats.getByTestId("peer-entry-node-0").click();
    await expect.poll(() => chats.getByTestId("message-bubble").count()).toBe(10);
    await chats.getByTestId("load-older").waitFor();
  });

  it("a groups answer over its cap shows the error and keeps the last list, until an answer fits again", async () => {
    const { page } = await registeredNode(stack, newAccount("Cleo", "cleo"), "Cleo Desk");
    const answers: Record<string, string | Buffer> = { "/api/mesh/groups": groupsAnswer(3) };
    await serveAnswers(page, answers);
    await page.getByTestId("tab-mesh").click();
    const chats = page.getByTestId("tab-content-mesh");
    for (let i = 0; i < 3; i += 1) await chats.getByTestId(`group-entry-group-${i}`).waitFor();

    answers["/api/mesh/groups"] = Buffer.concat([
      Buffer.from('{"groups":[],"padding":"'),
      Buffer.alloc(65 * 1024 * 1024, "x"),
      Buffer.from('"}'),
    ]);
    await page.getByTestId("list-refused").waitFor();
    expect(await page.getByTestId("list-refused").textContent()).toContain("Encrypted groups");
    for (let i = 0; i < 3; i += 1) await chats.getByTestId(`group-entry-group-${i}`).waitFor();
    await shot(page, "large-lists-groups-refused");

    answers["/api/mesh/groups"] = groupsAnswer(4);
    await chats.getByTestId("group-entry-group-3").waitFor();
    await expect.poll(() => page.getByTestId("list-refused").count()).toBe(0);
  });
});
