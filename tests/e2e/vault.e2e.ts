// @e2e-parallel: browser pages on a stand-in of its own; no window, keyring, sound server or fixed port.
import { createHash } from "node:crypto";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { newAccount, registeredNode } from "./enrolledPage";
import { polled, shows, untilPolled } from "./waits";
import { screensDir, startWebStack, type WebStack } from "./webHarness";
import { accountToken } from "./windowAccount";

const mismatchText = "Integrità compromessa: hash SHA-256 non corrispondente.";

let stack: WebStack;
beforeAll(async () => {
  stack = await startWebStack();
});
afterAll(async () => {
  await stack?.close();
});

interface Endpoint {
  page: Page;
  alerts: string[];
  email: string;
  nickname: string;
}

async function post(path: string, body: unknown, token?: string) {
  const answer = await fetch(`${stack.coreUrl}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  return answer.json();
}

const apiToken = (email: string) => accountToken(stack.coreUrl, email);

async function befriend(from: Endpoint, to: Endpoint) {
  const request = await post("/api/friends/request", { nickname: to.nickname }, await apiToken(from.email));
  await post(`/api/friends/${request.friendship_id}/accept`, {}, await apiToken(to.email));
}

/** A fresh account registered, signed in and enrolled in its own browser profile, on the home dashboard. */
async function enrolledEndpoint(name: string): Promise<Endpoint> {
  const account = newAccount(name, name);
  const { page, alerts } = await registeredNode(stack, account, `${name} desk`);
  return { page, alerts, email: account.email, nickname: account.nickname };
}

const row = (page: Page, name: string) => page.getByTestId("vault-doc-row").filter({ hasText: name });
const previewPanel = (page: Page) => page.getByRole("dialog").filter({ hasText: "Decrypted in RAM" });

async function shot(page: Page, name: string) {
  await page.waitForTimeout(250);
  await page.screenshot({ path: join(screensDir, `${name}.png`) });
}

async function openVault(page: Page) {
  await page.getByTestId("tab-documents").click();
  await page.getByTestId("vault-screen").waitFor();
}

describe("the document vault in the browser against the stand-in core service", () => {
  it("files, finds, opens, renames, moves, shares, revokes and deletes a document", async () => {
    const ana = await enrolledEndpoint("ana");
    const bea = await enrolledEndpoint("bea");
    await befriend(ana, bea);
    const { page } = ana;
    const content = Buffer.from("Quarterly figures\nrevenue;42\n".repeat(50));
    const digest = createHash("sha256").update(content).digest("hex");

    // A personal folder, and an upload into it.
    await openVault(page);
    await page.getByRole("button", { name: "New Folder" }).click();
    await page.getByPlaceholder("Folder name").fill("Taxes 2026");
    await page.getByRole("button", { name: "Create" }).click();
    await page.getByTestId("vault-folder-card").filter({ hasText: "Taxes 2026" }).click();
    expect(await page.getByTestId("vault-title").textContent()).toBe("Taxes 2026");
    await page
      .getByTestId("vault-file-input")
      .setInputFiles({ name: "figures.txt", mimeType: "text/plain", buffer: content });
    await row(page, "figures.txt").waitFor();

    // Found from the root by a search across folders, with its folder shown, and by the recent filter.
    await page.getByTestId("vault-breadcrumb").getByRole("button", { name: "Personal Vault" }).click();
    expect(await row(page, "figures.txt").count()).toBe(0);
    await page.getByPlaceholder("Search folders or .kvale documents...").fill("FIGURES");
    await page.getByTestId("global-search-badge").waitFor();
    await expect.poll(() => row(page, "figures.txt").textContent()).toContain("Taxes 2026");
    await page.getByPlaceholder("Search folders or .kvale documents...").fill("");
    await page.getByRole("button", { name: "Recent" }).click();
    await row(page, "figures.txt").waitFor();
    await shot(page, "40-vault-recent");

    // Opened in memory: the preview shows the text, the details the digest of the original bytes.
    await row(page, "figures.txt").click();
    await previewPanel(page).waitFor();
    expect(await previewPanel(page).textContent()).toContain(`SHA-256: ${digest.slice(0, 24)}…`);
    expect(await previewPanel(page).locator("pre").textContent()).toBe(content.toString());
    await shot(page, "41-vault-preview");
    await previewPanel(page).getByRole("button", { name: "Cancel" }).click();
    await row(page, "figures.txt").getByRole("button", { name: "Cryptographic details" }).click();
    expect(await page.getByTestId("details-sha256").textContent()).toBe(digest);
    await shot(page, "42-vault-details");
    await page.getByTestId("details-dialog").getByRole("button", { name: "Cancel" }).first().click();

    // Renamed to a path-like text: only the cleaned last part is kept.
    await row(page, "figures.txt").getByRole("button", { name: "Rename" }).click();
    await page.getByPlaceholder("New name").fill("../q1-figures.txt");
    await page.getByRole("button", { name: "Save" }).click();
    await row(page, "q1-figures.txt").waitFor();

    // Moved to the personal root, where it is now listed under "All".
    await row(page, "q1-figures.txt").getByRole("button", { name: "Move to a folder" }).click();
    await page
      .getByTestId("move-dialog")
      .getByRole("button", { name: /Root Directory/ })
      .click();
    await page.getByRole("button", { name: "All", exact: true }).click();
    await row(page, "q1-figures.txt").waitFor();

    // Shared with Bea's node, which opens it with its own key.
    await row(page, "q1-figures.txt")
      .getByRole("button", { name: /Share with other nodes/ })
      .click();
    const beaTarget = page.getByTestId("share-target").filter({ hasText: "bea desk" });
    expect(await page.getByTestId("share-target").filter({ hasText: "ana desk" }).count()).toBe(0);
    await beaTarget.click();
    await expect.poll(() => beaTarget.getAttribute("data-shared")).toBe("true");
    await shot(page, "43-vault-share");
    await page.getByTestId("share-dialog").getByRole("button", { name: "Cancel" }).click();
    await expect
      .poll(() => row(page, "q1-figures.txt").getByTestId("vault-share-count").textContent())
      .toBe("1 shared");

    await openVault(bea.page);
    await untilPolled(bea.page, polled.documents, shows(row(bea.page, "q1-figures.txt")));
    expect(await row(bea.page, "q1-figures.txt").textContent()).toContain("Shared with you");
    await row(bea.page, "q1-figures.txt").click();
    await previewPanel(bea.page).waitFor();
    expect(await previewPanel(bea.page).locator("pre").textContent()).toBe(content.toString());

    // Revoked while Bea's preview is open: the open preview stays, a new opening is refused. Bea's next list poll is
    // held back until she has tried, as if it had not come yet: it would take the row away.
    let release = () => {};
    const held = new Promise<void>((done) => (release = done));
    const beaList = "**/api/documents/list**";
    await bea.page.route(beaList, async (route) => {
      await held;
      await route.fallback();
    });
    await row(page, "q1-figures.txt")
      .getByRole("button", { name: /Share with other nodes/ })
      .click();
    await expect.poll(() => beaTarget.getAttribute("data-shared")).toBe("true");
    await beaTarget.click();
    await expect.poll(() => beaTarget.getAttribute("data-shared")).toBe("false");
    await page.getByTestId("share-dialog").getByRole("button", { name: "Cancel" }).click();
    await previewPanel(bea.page).getByRole("button", { name: "Cancel" }).click();
    await row(bea.page, "q1-figures.txt").click();
    await expect.poll(() => bea.alerts.length).toBe(1);
    expect(await previewPanel(bea.page).count()).toBe(0);
    release();
    await bea.page.unroute(beaList);

    // Deleted by its owner after the confirmation.
    await row(page, "q1-figures.txt").getByRole("button", { name: "Delete document" }).click();
    await page.getByTestId("confirm-action").click();
    await expect.poll(() => row(page, "q1-figures.txt").count()).toBe(0);
    expect(ana.alerts).toEqual([]);
    await Promise.all([ana.page.context().close(), bea.page.context().close()]);
  });

  it("opens a recent document from the home dashboard, and shows a digest mismatch with no preview", async () => {
    const ana = await enrolledEndpoint("cara");
    const { page } = ana;
    await openVault(page);
    await page.getByTestId("vault-file-input").setInputFiles({
      name: "contract.txt",
      mimeType: "text/plain",
      buffer: Buffer.from("signed terms"),
    });
    await row(page, "contract.txt").waitFor();
    await page.getByTestId("tab-home").click();
    await page.getByText("contract.txt").click();
    await previewPanel(page).waitFor();
    expect(await previewPanel(page).locator("pre").textContent()).toBe("signed terms");
    // Escape closes the viewer as its close button does.
    await page.keyboard.press("Escape");
    await expect.poll(() => previewPanel(page).count()).toBe(0);
    await openVault(page);
    const listed = await (
      await fetch(`${stack.coreUrl}/api/documents/list`, {
        headers: { Authorization: `Bearer ${await apiToken(ana.email)}` },
      })
    ).json();
    const id = listed.documents.find((document: { name: string }) => document.name === "contract.txt").id;
    await post("/__test/spoil-digest", { document_id: id });
    await row(page, "contract.txt").click();
    await expect.poll(() => ana.alerts).toEqual([mismatchText]);
    expect(await previewPanel(page).count()).toBe(0);
    await ana.page.context().close();
  });

  it("uploads files dropped on the screen and refuses a batch with a file over the limit", async () => {
    const ana = await enrolledEndpoint("dino");
    const { page } = ana;
    await openVault(page);
    const drop = (files: { name: string; size: number }[]) =>
      page.getByTestId("vault-screen").evaluate((screen, list) => {
        const transfer = new DataTransfer();
        for (const { name, size } of list) transfer.items.add(new File([new Uint8Array(size)], name));
        screen.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, files);
    await drop([{ name: "dropped.bin", size: 3 }]);
    await row(page, "dropped.bin").waitFor();
    await drop([
      { name: "small.bin", size: 1 },
      { name: "huge.bin", size: 200 * 1024 * 1024 + 1 },
    ]);
    await expect.poll(() => ana.alerts).toEqual(["200 MB limit per KestraSend transfer."]);
    expect(await row(page, "small.bin").count()).toBe(0);
    await ana.page.context().close();
  });
});
