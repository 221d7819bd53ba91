import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { befriend, type BrowserNode, browserNode, openChat, sendText } from "./browserNodes";
import { screensDir, startWebStack, type WebStack } from "./webHarness";

let stack: WebStack;
let ana: BrowserNode;
let bea: BrowserNode;

beforeAll(async () => {
  stack = await startWebStack();
  ana = await browserNode(stack, "ana");
  // A name that looks like markup must come back as plain text.
  bea = await browserNode(stack, "bea", "<img src=x onerror=alert(1)>");
  await befriend(stack, ana, bea);
});
afterAll(async () => {
  await stack?.close();
});

async function shot(page: Page, name: string) {
  await page.waitForTimeout(250);
  await page.screenshot({ path: join(screensDir, `${name}.png`) });
}

// The other node sees a change at its next poll (3.5 s for the open chat).
const soon = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 15_000, interval: 250 });

const texts = (page: Page) => page.getByTestId("message-text").allTextContents();

describe("direct chats between two browser nodes", () => {
  it("sends both ways, edits and deletes", async () => {
    await openChat(ana, `peer-entry-${bea.nodeId}`);
    await sendText(ana, "Ciao Bea, <b>sono</b> Ana");
    await openChat(bea, `peer-entry-${ana.nodeId}`);
    await soon(() => texts(bea.page)).toEqual(["Ciao Bea, <b>sono</b> Ana"]);
    await sendText(bea, "Ciao Ana!");
    await soon(() => texts(ana.page)).toEqual(["Ciao Bea, <b>sono</b> Ana", "Ciao Ana!"]);
    expect(await ana.page.locator("[data-testid=message-list] b").count()).toBe(0);

    await ana.page.getByTestId("edit-message").first().click();
    await ana.page.getByTestId("editing-banner").waitFor();
    expect(await ana.page.getByTestId("composer-input").inputValue()).toBe("Ciao Bea, <b>sono</b> Ana");
    await ana.page.getByTestId("composer-input").fill("Ciao Bea, modificato");
    await ana.page.getByTestId("composer-send").click();
    await soon(() => texts(ana.page)).toEqual(["Ciao Bea, modificato", "Ciao Ana!"]);
    await soon(() => texts(bea.page)).toEqual(["Ciao Bea, modificato", "Ciao Ana!"]);
    await soon(() => bea.page.getByText("edited", { exact: false }).count()).toBeGreaterThan(0);
    await shot(bea.page, "chat-01-direct");

    await bea.page.getByTestId("delete-message").click();
    await soon(() => texts(bea.page)).toEqual(["Ciao Bea, modificato"]);
    await soon(() => texts(ana.page)).toEqual(["Ciao Bea, modificato"]);
    expect([...ana.alerts, ...bea.alerts]).toEqual([]);
  });
});
