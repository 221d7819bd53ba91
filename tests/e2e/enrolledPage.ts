import type { BrowserContext, Page } from "playwright-core";
import { installFakeHost } from "./fakeHost";
import { pageOrigin, type WebStack } from "./webHarness";

export interface TestAccount {
  first: string;
  last: string;
  email: string;
  nickname: string;
  password: string;
}

const pin = "482915";
let made = 0;

/** A fresh account with unique e-mail and nickname. */
export function newAccount(first: string, prefix: string): TestAccount {
  made += 1;
  const unique = `${Date.now() % 100000}${made}`;
  return {
    first,
    last: "Tester",
    email: `${prefix}.${unique}@example.org`,
    nickname: `${prefix}${unique}`,
    password: "correct-horse-9",
  };
}

async function enrolAndSetPin(stack: WebStack, page: Page, account: TestAccount, computer: string) {
  await page.getByRole("button", { name: "Resend token" }).click();
  await page.getByTestId("enroll-notice").waitFor();
  const issued = await (
    await fetch(`${stack.coreUrl}/__test/enroll-token?email=${encodeURIComponent(account.email)}`)
  ).json();
  await page.locator("input[name=computerName]").fill(computer);
  await page.locator("input[name=enrollToken]").fill(issued.token);
  await page.getByRole("button", { name: "Enroll Node" }).click();
  await page.locator("#new-pin").fill(pin);
  await page.locator("#confirm-pin").fill(pin);
  await page.getByRole("button", { name: /Enable/ }).click();
  await page.getByTestId("home-node-name").waitFor();
}

/** A page of the client with the fake host in place; the web view's alerts are accepted and kept. */
export async function openPage(context: BrowserContext): Promise<{ page: Page; alerts: string[] }> {
  await context.addInitScript(installFakeHost);
  const page = await context.newPage();
  const alerts: string[] = [];
  page.on("dialog", (dialog) => {
    alerts.push(dialog.message());
    void dialog.accept();
  });
  await page.goto(pageOrigin);
  return { page, alerts };
}

/** Registers the account in the browser, signs in, enrols this context as a node and sets the PIN: home is shown. */
export async function registeredNode(
  stack: WebStack,
  account: TestAccount,
  computer: string,
  viewport?: { width: number; height: number },
) {
  const opened = await openPage(await stack.newContext(viewport));
  const { page } = opened;
  await page.getByRole("tab", { name: "Register" }).click();
  await page.getByPlaceholder("First name").fill(account.first);
  await page.getByPlaceholder("Last name").fill(account.last);
  await page.getByPlaceholder("Your email").fill(account.email);
  await page.locator("input[name=nickname]").fill(account.nickname);
  await page.locator("input[name=newPassword]").fill(account.password);
  await page.getByRole("button", { name: "Request Activation" }).click();
  await page.getByTestId("auth-success").waitFor();
  await page.getByRole("button", { name: "Sign In Securely" }).click();
  await enrolAndSetPin(stack, page, account, computer);
  return opened;
}

/** Signs an existing account in on a new context and enrols it as a further node. */
export async function furtherNode(stack: WebStack, account: TestAccount, computer: string) {
  const opened = await openPage(await stack.newContext());
  const { page } = opened;
  await page.getByPlaceholder("Email or nickname").fill(account.nickname);
  await page.getByPlaceholder("Password", { exact: true }).fill(account.password);
  await page.getByRole("button", { name: "Sign In Securely" }).click();
  await enrolAndSetPin(stack, page, account, computer);
  return opened;
}

/** The id of the node this page enrolled, from the host store the fake host keeps in the page's storage. */
export async function nodeIdOf(page: Page): Promise<string> {
  return page.evaluate(() => {
    const host = JSON.parse(localStorage.getItem("__kv_fake_host") ?? "{}");
    return JSON.parse(host.store?.node_identity ?? "{}").id as string;
  });
}
