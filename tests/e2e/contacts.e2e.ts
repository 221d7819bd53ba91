// @e2e-parallel: browser pages on a stand-in of its own; no window, keyring, sound server or fixed port.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { furtherNode, newAccount, nodeIdOf, registeredNode } from "./enrolledPage";
import { counts, polled, shows, untilPolled } from "./waits";
import { shot, startWebStack, type WebStack } from "./webHarness";

// Every name the core service hands back is shown as text, never as markup.
const hostile = "<img src=x onerror=alert(1)>";
const ana = newAccount("Ana", "ana");
const bo = newAccount(hostile, "bo");

let stack: WebStack;
let anaPage: Page;
let boPage: Page;

beforeAll(async () => {
  stack = await startWebStack();
});
afterAll(async () => {
  await stack?.close();
});

async function openContacts(page: Page) {
  await page.getByTestId("tab-home").click();
  await page.getByRole("button", { name: /^Friends/ }).click();
  await page.getByTestId("contacts-modal").waitFor();
}

const rows = (page: Page, testId: string) => page.getByTestId("contacts-modal").getByTestId(testId);

async function sendRequestByForm(page: Page, nickname: string) {
  await page.getByTestId("directory-query").fill(`@${nickname}`);
  await page.getByRole("button", { name: "Send request" }).click();
  await expect.poll(() => page.getByTestId("contact-notice").textContent()).toBe(`Request sent to @${nickname}!`);
}

describe("contacts and groups in the browser against the stand-in core service", () => {
  it("requests a contact by nickname; declines, cancels, fails once and accepts; opens the chat from the contact row", async () => {
    const a = await registeredNode(stack, ana, "Ana Desk");
    const b = await registeredNode(stack, bo, "Bo Desk");
    anaPage = a.page;
    boPage = b.page;

    await openContacts(anaPage);
    expect(await anaPage.getByTestId("own-handle").textContent()).toBe(`@${ana.nickname}`);

    // A nickname nobody has: the core service's reason in the red box.
    await anaPage.getByTestId("directory-query").fill("@nobody-here");
    await anaPage.getByRole("button", { name: "Send request" }).click();
    await expect.poll(() => anaPage.getByTestId("contact-error").textContent()).toBe("Utente non trovato.");

    // Found in the directory by nickname and added from its row.
    await anaPage.getByTestId("directory-query").fill(bo.nickname);
    const found = rows(anaPage, "directory-row");
    await found.getByRole("button", { name: "Add" }).click();
    await expect
      .poll(() => anaPage.getByTestId("contact-notice").textContent())
      .toBe(`Request sent to @${bo.nickname}!`);
    await found.getByRole("button", { name: "Pending · Cancel" }).waitFor();
    expect(await found.textContent()).toContain(hostile);
    await shot(anaPage, "20-contacts-search");

    // Bo declines; Ana's search row follows at her next contacts poll.
    await openContacts(boPage);
    await untilPolled(boPage, polled.contacts, shows(boPage.getByTestId("received-badge")));
    await boPage.getByTestId("contacts-view-received").click();
    await shot(boPage, "21-contacts-received");
    await rows(boPage, "request-row").getByRole("button", { name: "Reject" }).click();
    await expect.poll(() => rows(boPage, "request-row").count()).toBe(0);
    await untilPolled(anaPage, polled.contacts, shows(found.getByRole("button", { name: "Add" })));
    await anaPage.getByTestId("contacts-view-sent").click();
    await untilPolled(anaPage, polled.contacts, counts(rows(anaPage, "request-row"), 0));

    // Ana asks again through the form and cancels; Bo's request disappears.
    await sendRequestByForm(anaPage, bo.nickname);
    expect(await anaPage.getByTestId("directory-query").inputValue()).toBe("");
    await rows(anaPage, "request-row").getByRole("button", { name: "Cancel request" }).click();
    await expect.poll(() => rows(anaPage, "request-row").count()).toBe(0);

    // The third request: the first accept fails and says why, the second one goes through, and Ana's search row
    // turns into the contact's row at her next contacts poll.
    await sendRequestByForm(anaPage, bo.nickname);
    await anaPage.getByTestId("directory-query").fill(bo.nickname);
    await found.getByRole("button", { name: "Pending · Cancel" }).waitFor();
    await untilPolled(boPage, polled.contacts, counts(rows(boPage, "request-row"), 1));
    await boPage.route(
      "**/api/friends/*/accept",
      (route) => route.fulfill({ status: 503, json: { detail: "Servizio contatti non disponibile." } }),
      { times: 1 },
    );
    await rows(boPage, "request-row").getByRole("button", { name: "Accept" }).click();
    await expect
      .poll(() => boPage.getByTestId("contact-error").textContent())
      .toBe("Servizio contatti non disponibile.");
    await rows(boPage, "request-row").getByRole("button", { name: "Accept" }).click();
    await expect.poll(() => rows(boPage, "request-row").count()).toBe(0);
    expect(await boPage.getByTestId("contact-error").count()).toBe(0);
    const connected = found.getByRole("button", { name: "Connected · Open chat" });
    await untilPolled(anaPage, polled.contacts, shows(connected));
    await anaPage.getByTestId("directory-query").fill("");

    // Ana's contact row opens the chat with Bo's node on the chat tab.
    await anaPage.getByTestId("contacts-view-contacts").click();
    const contact = rows(anaPage, "contact-row");
    const openChat = contact.getByRole("button", { name: "Open chat" });
    await untilPolled(anaPage, polled.peers, async () => expect(await openChat.isEnabled()).toBe(true));
    expect(await contact.textContent()).toContain(hostile);
    await shot(anaPage, "22-contacts-list");
    const boNode = await nodeIdOf(boPage);
    const conversation = anaPage.waitForRequest(
      (request) => request.url().includes("/api/mesh/messages?") && request.url().includes(`peer_node_id=${boNode}`),
    );
    await openChat.click();
    await anaPage.getByTestId("tab-content-mesh").waitFor();
    expect(await anaPage.getByTestId("contacts-modal").count()).toBe(0);
    await conversation;

    for (const page of [anaPage, boPage]) expect(await page.locator("img").count()).toBe(0);
    expect([...a.alerts, ...b.alerts]).toEqual([]);
  });

  it("creates a group of three nodes from the dialog; it reaches the members' group lists", async () => {
    const laptop = await furtherNode(stack, bo, "Bo Laptop");
    const laptopNode = await nodeIdOf(laptop.page);
    const boNode = await nodeIdOf(boPage);

    await anaPage.getByTestId("tab-mesh").click();
    await anaPage.getByTestId("new-group").click();
    const dialog = anaPage.getByTestId("new-group-modal");
    await dialog.waitFor();
    const members = dialog.getByTestId("member-row");
    await untilPolled(anaPage, polled.peers, counts(members, 2));
    expect(await dialog.textContent()).not.toContain("Ana Desk");

    const heading = dialog.getByTestId("member-heading");
    const toggle = dialog.getByTestId("toggle-all-members");
    expect(await toggle.textContent()).toBe("Select all");
    await toggle.click();
    expect(await heading.textContent()).toBe("Select member nodes (2 selected)");
    expect(await toggle.textContent()).toBe("Deselect all");
    await toggle.click();
    expect(await heading.textContent()).toBe("Select member nodes (0 selected)");
    await members.first().click();
    await members.last().click();
    await dialog.locator("input[name=groupName]").fill("  Trio <b>3</b> ");
    await shot(anaPage, "23-new-group");

    // A refused creation says why and keeps what was entered.
    const groupAlerts: string[] = [];
    anaPage.on("dialog", (box) => void groupAlerts.push(box.message()));
    await anaPage.route(
      "**/api/mesh/groups",
      (route) =>
        route.request().method() === "POST"
          ? route.fulfill({ status: 400, json: { detail: "Nodo membro non valido." } })
          : route.fallback(),
      { times: 1 },
    );
    await dialog.getByRole("button", { name: "Create group" }).click();
    await expect.poll(() => groupAlerts).toEqual(["Nodo membro non valido."]);
    expect(await dialog.locator("input[name=groupName]").inputValue()).toBe("  Trio <b>3</b> ");

    const created = anaPage.waitForResponse(
      (response) => response.url().endsWith("/api/mesh/groups") && response.request().method() === "POST",
    );
    await dialog.getByRole("button", { name: "Create group" }).click();
    const group = (await (await created).json()).group as { id: string; name: string; members: { node_id: string }[] };
    expect(group.name).toBe("Trio <b>3</b>");
    expect(group.members.map((member) => member.node_id)).toEqual(expect.arrayContaining([boNode, laptopNode]));
    await expect.poll(() => dialog.count()).toBe(0);

    // Both of Bo's nodes show the group in their chat list at their next group poll.
    for (const page of [boPage, laptop.page]) {
      if (await page.getByTestId("contacts-modal").count()) await page.keyboard.press("Escape");
      await page.getByTestId("tab-mesh").click();
      await untilPolled(page, polled.groups, shows(page.getByTestId(`group-entry-${group.id}`)));
    }
    expect(await anaPage.locator("b").count()).toBe(0);
  });
});
