// @e2e-parallel: browser pages on a stand-in of its own; no window, keyring, sound server or fixed port.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { rewrite } from "./answerRewrite";
import { befriend, type BrowserNode, browserNode, openChat, reloadAndUnlock, sendText } from "./browserNodes";
import { shot, startWebStack, type WebStack } from "./webHarness";

let stack: WebStack;
let ana: BrowserNode;
let bea: BrowserNode;

beforeAll(async () => {
  stack = await startWebStack();
  ana = await browserNode(stack, "ana");
  bea = await browserNode(stack, "bea", "Bea");
  await befriend(stack, ana, bea);
});
afterAll(async () => {
  await stack?.close();
});

// Ids an object would answer for from its prototype: each must name its own entry and nothing else.
const ids = ["__proto__", "constructor", "toString"];

describe("ids that name members of every object, in the browser", () => {
  it("show as ordinary entries in every list: messages, documents, folders, contacts, nodes and groups", async () => {
    const { page } = ana;
    await openChat(ana, `peer-entry-${bea.nodeId}`);
    await sendText(ana, "Ciao Bea");

    // the service hands the same message back under each id, and lists entries of every kind with them
    await rewrite(stack, page, "/api/mesh/messages", (answer) => {
      const [sent] = answer.messages as Record<string, unknown>[];
      if (sent) answer.messages.push(...ids.map((id) => ({ ...sent, id })));
    });
    await rewrite(stack, page, "/api/mesh/peers", (answer) => {
      answer.peers.push(
        ...ids.map((id) => ({ node_id: id, name: `Node ${id}`, kem_public_key: "", runtime_status: "online" })),
      );
    });
    await rewrite(stack, page, "/api/mesh/groups", (answer) => {
      answer.groups.push(...ids.map((id) => ({ id, name: `Group ${id}`, creator_node_id: ana.nodeId, members: [] })));
    });
    await rewrite(stack, page, "/api/friends/list", (answer) => {
      answer.friends.push(
        ...ids.map((id, at) => ({
          friendship_id: id,
          peer_name: `Friend ${id}`,
          peer_nickname: `friend${at}`,
          peer_email: `friend${at}@example.org`,
        })),
      );
    });
    await rewrite(stack, page, "/api/docspace/tree", (answer) => {
      answer.folders.push(...ids.map((id) => ({ id, name: `Folder ${id}`, scope: "personal", parent_id: null })));
    });
    await rewrite(stack, page, "/api/documents/list", (answer) => {
      answer.documents.push(
        ...ids.map((id) => ({
          id,
          name: `Doc ${id}.txt`,
          original_filename: `Doc ${id}.txt`,
          size: 3,
          status: "ready",
        })),
      );
    });
    await reloadAndUnlock(ana);

    await openChat(ana, `peer-entry-${bea.nodeId}`);
    await expect
      .poll(() => page.getByTestId("message-text").allTextContents())
      .toEqual(["Ciao Bea", "Ciao Bea", "Ciao Bea", "Ciao Bea"]);
    for (const id of ids) {
      await page.getByTestId(`peer-entry-${id}`).getByText(`Node ${id}`).waitFor();
      await page.getByTestId(`group-entry-${id}`).getByText(`Group ${id}`).waitFor();
    }
    await shot(page, "prototype-ids-chat");

    await page.getByTestId("tab-documents").click();
    const vault = page.getByTestId("tab-content-documents");
    for (const id of ids) {
      await vault.getByText(`Folder ${id}`).waitFor();
      await vault
        .getByTestId("vault-doc-name")
        .filter({ hasText: `Doc ${id}.txt` })
        .waitFor();
    }
    const row = vault.getByTestId("vault-doc-row").filter({ hasText: "Doc __proto__.txt" });
    await row.getByRole("button", { name: "Cryptographic details" }).click();
    await page.getByTestId("details-dialog").getByText("Doc __proto__.txt").first().waitFor();
    await shot(page, "prototype-ids-details");
    await page.getByTestId("details-dialog").getByRole("button", { name: "Cancel" }).first().click();

    await page.getByTestId("tab-home").click();
    await page.getByRole("button", { name: /^Friends/ }).click();
    for (const id of ids) await page.getByTestId("contacts-modal").getByText(`Friend ${id}`).waitFor();
    expect(await page.getByTestId("render-failure").count()).toBe(0);
  });
});
