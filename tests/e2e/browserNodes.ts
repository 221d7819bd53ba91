// Users each signed in on their own browser context with an enrolled node and a PIN, for the chat tests.
import type { BrowserContext, Page } from "playwright-core";
import { expect } from "vitest";
import { openPage } from "./enrolledPage";
import type { WebStack } from "./webHarness";

export interface BrowserNode {
  context: BrowserContext;
  page: Page;
  email: string;
  nickname: string;
  token: string;
  nodeId: string;
  alerts: string[];
  notifications(): Promise<{ title: string; body: string }[]>;
}

const password = "correct-horse-9";
const pin = "482915";
let made = 0;

async function call(coreUrl: string, method: string, path: string, body?: unknown, token?: string) {
  const response = await fetch(`${coreUrl}${path}`, {
    method,
    headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
  return text === "" ? undefined : JSON.parse(text);
}

/** A fresh account at the core service; every test account has the same password. */
async function registerAccount(stack: WebStack, name: string, first = "Ana") {
  made += 1;
  const nickname = `${name}${Date.now() % 100000}${made}`;
  const email = `${nickname}@example.org`;
  await call(stack.coreUrl, "POST", "/api/auth/register", {
    first_name: first,
    last_name: "Rossi",
    email,
    nickname,
    password,
  });
  return { email, nickname };
}

/** Registers an account, signs it in in a fresh context, enrols the node there and sets its PIN. */
export async function browserNode(stack: WebStack, name: string, first = "Ana"): Promise<BrowserNode> {
  const { email, nickname } = await registerAccount(stack, name, first);
  const context = await stack.newContext();
  // Run through tsx (the benchmarks), the function's text calls esbuild's name helper, which the page lacks.
  await context.addInitScript("globalThis.__name = (target) => target;");
  const { page, alerts } = await openPage(context);
  await page.getByPlaceholder("Email or nickname").fill(email);
  await page.getByPlaceholder("Password", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Sign In Securely" }).click();
  await page.getByRole("button", { name: "Resend token" }).click();
  await page.getByTestId("enroll-notice").waitFor();
  await page.locator("input[name=computerName]").fill(`${name} desk`);
  await page.locator("input[name=enrollToken]").fill(await fetchEnrollToken(stack, email));
  await page.getByRole("button", { name: "Enroll Node" }).click();
  await page.locator("#new-pin").fill(pin);
  await page.locator("#confirm-pin").fill(pin);
  await page.getByRole("button", { name: /Enable/ }).click();
  await page.getByTestId("home-node-name").waitFor();
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("__kv_fake_host") ?? "{}").store ?? {});
  const token = JSON.parse(stored.session).accessToken as string;
  const nodeId = JSON.parse(stored.node_identity).id as string;
  return {
    context,
    page,
    email,
    nickname,
    token,
    nodeId,
    alerts,
    notifications: () => page.evaluate(() => (window as unknown as { __kvNotifications: [] }).__kvNotifications),
  };
}

/** Makes the two accounts contacts through the core service, as the contacts dialog would. */
export async function befriend(stack: WebStack, a: { token: string }, b: Pick<BrowserNode, "token" | "nickname">) {
  const request = await call(stack.coreUrl, "POST", "/api/friends/request", { nickname: b.nickname }, a.token);
  await call(stack.coreUrl, "POST", `/api/friends/${request.friendship_id}/accept`, undefined, b.token);
}

export const corePost = (stack: WebStack, path: string, body: unknown, token: string) =>
  call(stack.coreUrl, "POST", path, body, token);

const fetchEnrollToken = async (stack: WebStack, email: string): Promise<string> =>
  (await call(stack.coreUrl, "GET", `/__test/enroll-token?email=${encodeURIComponent(email)}`)).token;

/** Reloads the page; a restored session starts locked, so it unlocks with the PIN. */
export async function reloadAndUnlock(node: BrowserNode): Promise<void> {
  await node.page.reload();
  await node.page.locator("#unlock-pin").fill(pin);
  await node.page.getByRole("button", { name: "Unlock with PIN" }).click();
  await node.page.getByTestId("tab-mesh").waitFor();
}

/** Opens the chat tab and the chat with the given entry test id. */
export async function openChat(node: BrowserNode, entryTestId: string): Promise<void> {
  await node.page.getByTestId("tab-mesh").click();
  await node.page.getByTestId(entryTestId).click();
  await node.page.getByTestId("conversation").waitFor();
}

/** Types and sends a text, waiting for its bubble. */
export async function sendText(node: BrowserNode, text: string): Promise<void> {
  await node.page.getByTestId("composer-input").fill(text);
  await node.page.getByTestId("composer-send").click();
  await expect.poll(() => node.page.getByTestId("message-text").filter({ hasText: text }).count()).toBe(1);
}
