// @e2e-parallel: browser pages on a stand-in of its own; no window, keyring, sound server or fixed port.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { rewrite as rewriteAnswer } from "./answerRewrite";
import { newAccount, registeredNode } from "./enrolledPage";
import { shot, startWebStack, type WebStack } from "./webHarness";

let stack: WebStack;

beforeAll(async () => {
  stack = await startWebStack();
});
afterAll(async () => {
  await stack?.close();
});

const rewrite = (page: Page, path: string, change: (answer: Record<string, unknown[]>) => void) =>
  rewriteAnswer(stack, page, path, change);

const failures = (page: Page) => page.getByTestId("render-failure").count();

describe("answers of the wrong shape in the browser against the stand-in core service", () => {
  it("shows every tab with what the answers honestly carry; the window never goes blank and still locks", async () => {
    const { page } = await registeredNode(stack, newAccount("Ana", "ana"), "Ana Desk");
    await rewrite(page, "/api/friends/list", (answer) => {
      answer.friends.push({
        friendship_id: "f-odd",
        peer_name: "Numbered Mail",
        peer_nickname: "numbered",
        peer_email: 5,
      });
    });
    await rewrite(page, "/api/docspace/tree", (answer) => {
      answer.folders.push({ id: "folder-odd", scope: "personal" }, { id: "folder-named", name: "Reports" });
    });
    await rewrite(page, "/api/mesh/peers", (answer) => {
      answer.peers.push({ node_id: "node-odd", name: { first: "x" }, kem_public_key: 7, unread_count: "9" });
    });
    await page.reload();
    await page.locator("#unlock-pin").fill("482915");
    await page.getByRole("button", { name: "Unlock with PIN" }).click();
    await page.getByTestId("home-node-name").waitFor();

    await page.getByTestId("tab-mesh").click();
    await page.getByTestId("tab-content-mesh").getByPlaceholder("Search chats, nodes or groups...").waitFor();
    await page.getByTestId("tab-documents").click();
    await page.getByTestId("tab-content-documents").getByText("Reports").waitFor();
    await page.getByPlaceholder("Search folders or .kvale documents...").fill("rep");
    await expect.poll(() => page.getByTestId("tab-content-documents").getByText("Reports").count()).toBe(1);
    await shot(page, "malformed-answers-vault-search");

    await page.getByTestId("tab-home").click();
    await page.getByRole("button", { name: /^Friends/ }).click();
    await page.getByTestId("contacts-modal").getByText("Numbered Mail").waitFor();
    expect(await failures(page)).toBe(0);

    await page.keyboard.press("Control+l");
    await page.locator("#unlock-pin").waitFor();
  });
});
