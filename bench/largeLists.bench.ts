// The page's cost with a large account beside a small one, in Chromium with the production bundle:
// opening each list, scrolling to its end and typing a search, the longest block of the page's
// thread and the most rows the page held; then the page thread's share of one core while the lists
// are polled and nothing changes. Goals: no block over 200 ms, under 300 rows, idle polls under 5%.
import type { BrowserContext, CDPSession, Locator, Page } from "playwright-core";
import { newAccount, registeredNode } from "../tests/e2e/enrolledPage";
import {
  type AccountSizes,
  accountAnswers,
  contactName,
  documentName,
  folderName,
  largeAccount,
  nodeName,
  serveAnswers,
} from "../tests/e2e/largeAccount";
import { startWebStack, type WebStack } from "../tests/e2e/webHarness";
import { benchRuns, benchSize, repeated, runsHeading, smoke, spreadText } from "./figures";

const small: AccountSizes = { contacts: 20, nodes: 20, groups: 10, documents: 20, chainDepth: 5 };
const large: AccountSizes = smoke
  ? { contacts: 60, nodes: 60, groups: 30, documents: 60, chainDepth: 20 }
  : largeAccount;
const idleSeconds = benchSize("KV_BENCH_IDLE_SECONDS", 30, 2);

interface StepFigures {
  longestMs: number;
  rows: number;
}
type Steps = Record<string, StepFigures>;
interface AccountFigures {
  steps: Steps;
  idleShare: number;
}

// Records the page thread's blocks (the engine reports those of 50 ms or more) for the steps to read.
const watchBlocks = () => {
  const page = globalThis as unknown as { kvBlocks: number[] };
  page.kvBlocks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) page.kvBlocks.push(entry.duration);
  }).observe({ type: "longtask", buffered: true });
};

const rowsInPage = (page: Page) =>
  page.evaluate(() => document.querySelectorAll("li, [data-testid=vault-folder-card]").length);

/** Runs a step and gives the longest block and the most rows while it ran and settled. */
async function step(page: Page, work: () => Promise<void>): Promise<StepFigures> {
  await page.evaluate(() => {
    (globalThis as unknown as { kvBlocks: number[] }).kvBlocks = [];
  });
  let rows = await rowsInPage(page);
  await work();
  rows = Math.max(rows, await rowsInPage(page));
  // a frame and a quiet moment, so what the step set off is counted too
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 300))));
  rows = Math.max(rows, await rowsInPage(page));
  const blocks = await page.evaluate(() => (globalThis as unknown as { kvBlocks: number[] }).kvBlocks);
  return { longestMs: Math.max(0, ...blocks), rows };
}

async function scrollToEnd(scroller: Locator, entry: Locator): Promise<void> {
  for (let tries = 0; tries < 200 && !(await entry.isVisible()); tries += 1) {
    await scroller.evaluate((element) => {
      element.scrollTop = element.scrollHeight;
    });
    await scroller.page().waitForTimeout(50);
  }
  if (!(await entry.isVisible())) throw new Error("the last entry was not reached");
}

/** The page thread's busy time so far, in seconds. */
async function busySeconds(cdp: CDPSession): Promise<number> {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((metric) => metric.name === "TaskDuration")?.value ?? 0;
}

async function measure(stack: WebStack, sizes: AccountSizes): Promise<AccountFigures> {
  const { page } = await registeredNode(stack, newAccount("Ana", "ana"), "Ana Desk");
  const context: BrowserContext = page.context();
  try {
    await serveAnswers(page, { ...accountAnswers(sizes) });
    await page.addInitScript(watchBlocks);
    await page.reload();
    await page.locator("#unlock-pin").fill("482915");
    await page.getByRole("button", { name: "Unlock with PIN" }).click();
    await page.getByTestId("home-node-name").waitFor();
    const last = (count: number) => Math.max(0, count - 1);
    const steps: Steps = {};

    const chats = page.getByTestId("tab-content-mesh");
    steps["chat tab opened"] = await step(page, async () => {
      await page.getByTestId("tab-mesh").click();
      await chats.getByTestId("peer-entry-node-0").waitFor();
    });
    steps["chat list scrolled to its end"] = await step(page, () =>
      scrollToEnd(chats.locator("aside"), chats.getByTestId(`peer-entry-node-${last(sizes.nodes)}`)),
    );
    steps["chat search typed"] = await step(page, async () => {
      await chats.getByTestId("chat-search").pressSequentially(nodeName(last(sizes.nodes)));
      await chats.getByTestId(`peer-entry-node-${last(sizes.nodes)}`).waitFor();
    });
    await chats.getByTestId("chat-search").fill("");

    const contacts = page.getByTestId("contacts-modal");
    steps["contacts opened"] = await step(page, async () => {
      await chats.getByTestId("open-contacts").click();
      await contacts.getByText(contactName(0), { exact: true }).waitFor();
    });
    const lastContact = contacts.getByText(contactName(last(sizes.contacts)), { exact: true });
    steps["contacts scrolled to their end"] = await step(page, () =>
      scrollToEnd(contacts.locator(".overflow-y-auto").first(), lastContact),
    );
    steps["contact filter typed"] = await step(page, async () => {
      await contacts.getByPlaceholder("Filter contacts...").pressSequentially(contactName(last(sizes.contacts)));
      await lastContact.waitFor();
    });
    await page.keyboard.press("Escape");

    const vault = page.getByTestId("tab-content-documents");
    steps["vault opened"] = await step(page, async () => {
      await page.getByTestId("tab-documents").click();
      await vault.getByText(documentName(0), { exact: true }).waitFor();
    });
    steps["documents scrolled to their end"] = await step(page, () =>
      scrollToEnd(vault, vault.getByText(documentName(last(sizes.documents)), { exact: true })),
    );
    const search = page.getByPlaceholder("Search folders or .kvale documents...");
    steps["document search typed"] = await step(page, async () => {
      await search.pressSequentially(documentName(last(sizes.documents)));
      await vault.getByTestId("vault-doc-row").first().waitFor();
    });
    await search.fill("");
    steps["deepest folder searched"] = await step(page, async () => {
      await search.pressSequentially(folderName(last(sizes.chainDepth)));
      await vault
        .getByText(folderName(last(sizes.chainDepth)), { exact: true })
        .first()
        .waitFor();
    });
    await search.fill("");

    // Idle: the chat list shown, every list polled, no answer changing.
    await page.getByTestId("tab-mesh").click();
    await chats.getByTestId("peer-entry-node-0").waitFor();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Performance.enable");
    const before = await busySeconds(cdp);
    const started = Date.now();
    await page.waitForTimeout(idleSeconds * 1000);
    const idleShare = (await busySeconds(cdp)) - before;
    return { steps, idleShare: idleShare / ((Date.now() - started) / 1000) };
  } finally {
    await context.close();
  }
}

const stack = await startWebStack();
try {
  const runs = await repeated(benchRuns, async () => ({
    small: await measure(stack, small),
    large: await measure(stack, large),
  }));
  const sizesText = (sizes: AccountSizes) =>
    `${sizes.contacts} contacts, ${sizes.nodes} nodes, ${sizes.groups} groups, ${sizes.documents} documents, a chain of ${sizes.chainDepth} folders`;
  console.log(runsHeading("large lists in Chromium, production bundle", benchRuns));
  console.log(`small account (reference): ${sizesText(small)}`);
  console.log(`large account: ${sizesText(large)}`);
  console.log("longest block of the page thread in ms, and the most rows in the page (goals: 200 ms, 300 rows)");
  console.log(
    `  ${"step".padEnd(34)} ${"small".padStart(18)} ${"large".padStart(18)} ${"rows small".padStart(11)} ${"rows large".padStart(11)}`,
  );
  for (const name of Object.keys(runs[0].small.steps)) {
    const of = (account: "small" | "large", key: keyof StepFigures) =>
      runs.map((run) => run[account].steps[name]?.[key]);
    console.log(
      `  ${name.padEnd(34)} ${spreadText(of("small", "longestMs"), 0).padStart(18)} ${spreadText(of("large", "longestMs"), 0).padStart(18)} ${spreadText(of("small", "rows"), 0).padStart(11)} ${spreadText(of("large", "rows"), 0).padStart(11)}`,
    );
  }
  const idle = (account: "small" | "large") => runs.map((run) => run[account].idleShare * 100);
  console.log(
    `idle polls for ${idleSeconds} s, page thread's share of one core (goal: 5%): small ${spreadText(idle("small"), 2)}%, large ${spreadText(idle("large"), 2)}%`,
  );
} finally {
  await stack.close();
}
