// @e2e-parallel: browser pages on a stand-in of its own; no window, keyring, sound server or fixed port.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { newAccount, openPage, registeredNode } from "./enrolledPage";
import { shot, startWebStack, type WebStack } from "./webHarness";

const pin = "482915";
// A name that looks like markup must come back as plain text.
const account = {
  first: "<b>Ana</b>",
  last: "Rossi",
  email: `ana.${Date.now()}@example.org`,
  nickname: `ana${Date.now() % 100000}`,
  password: "correct-horse-9",
};

let stack: WebStack;
beforeAll(async () => {
  stack = await startWebStack();
});
afterAll(async () => {
  await stack?.close();
});

async function signIn(page: Page, identifier: string, password: string) {
  await page.getByPlaceholder("Email or nickname").fill(identifier);
  await page.getByPlaceholder("Password", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Sign In Securely" }).click();
}

// React writes a controlled field's text into its value attribute: a secret must stay out of the markup.
async function inMarkup(page: Page, secret: string): Promise<boolean> {
  return page.evaluate((text) => document.documentElement.outerHTML.includes(text), secret);
}

async function unlock(page: Page, value: string) {
  await page.locator("#unlock-pin").fill(value);
  await page.getByRole("button", { name: "Unlock with PIN" }).click();
}

describe("the shell in the browser against the stand-in core service", () => {
  it("registers, signs in, enrols, sets a PIN, locks, unlocks, wipes, switches language and deletes the account", async () => {
    const context = await stack.newContext();
    const { page, alerts } = await openPage(context);

    // Registration with the live nickname check.
    await page.getByRole("tab", { name: "Register" }).click();
    await page.getByPlaceholder("First name").fill(account.first);
    await page.getByPlaceholder("Last name").fill(account.last);
    await page.getByPlaceholder("Your email").fill(account.email);
    await page.getByPlaceholder("Password", { exact: false }).last().fill(account.password);
    await page.locator("input[name=nickname]").fill(`@${account.nickname.toUpperCase()}`);
    await expect.poll(() => page.getByTestId("nick-status").textContent()).toMatch(/available/i);
    expect(await inMarkup(page, account.password)).toBe(false);
    await shot(page, "02-register");
    await page.getByRole("button", { name: "Request Activation" }).click();
    await expect.poll(() => page.getByTestId("auth-success").textContent()).toBeTruthy();
    await shot(page, "01-sign-in");
    expect(await page.getByPlaceholder("Email or nickname").inputValue()).toBe(account.email);

    // Sign-in, then enrolment with a token the stand-in issued.
    await page.getByRole("button", { name: "Sign In Securely" }).click();
    await page.getByPlaceholder(/token/i).waitFor();
    await page.getByRole("button", { name: "Resend token" }).click();
    await page.getByTestId("enroll-notice").waitFor();
    await shot(page, "03-enrol");
    const issued = await (
      await fetch(`${stack.coreUrl}/__test/enroll-token?email=${encodeURIComponent(account.email)}`)
    ).json();
    await page.locator("input[name=computerName]").fill("Studio Desk");
    await page.locator("input[name=enrollToken]").fill(issued.token);
    expect(await inMarkup(page, issued.token)).toBe(false);
    await page.getByRole("button", { name: "Enroll Node" }).click();

    // Mandatory PIN setup leads straight to the home dashboard.
    await page.locator("#new-pin").waitFor();
    await page.locator("#new-pin").fill("12ab34");
    expect(await page.locator("#new-pin").inputValue()).toBe("1234");
    await shot(page, "04-pin-setup");
    await page.locator("#new-pin").fill(pin);
    await page.locator("#confirm-pin").fill(pin);
    expect(await inMarkup(page, pin)).toBe(false);
    await page.getByRole("button", { name: /Enable/ }).click();
    await page.getByTestId("home-node-name").waitFor();
    expect(await page.getByTestId("home-node-name").textContent()).toBe("Studio Desk");
    await shot(page, "05-home");

    // Ctrl+L locks; the PIN unlocks.
    await page.keyboard.press("Control+l");
    await page.locator("#unlock-pin").waitFor();
    await shot(page, "06-locked");
    await unlock(page, pin);
    await page.getByTestId("home-node-name").waitFor();

    // The tabs the vault and chat screens open from, then the identity tab and a remembered language switch.
    await page.getByTestId("tab-documents").click();
    await page.getByTestId("tab-content-documents").waitFor();
    await shot(page, "06b-documents-tab");
    await page.getByTestId("tab-mesh").click();
    await page.getByTestId("tab-content-mesh").waitFor();
    await shot(page, "06c-mesh-tab");
    await page.getByTestId("tab-node").click();
    await page.getByTestId("node-id").waitFor();
    await page.getByPlaceholder("Current password").fill(account.password);
    expect(await inMarkup(page, account.password)).toBe(false);
    await page.getByPlaceholder("Current password").fill("");
    expect(await page.getByText("<b>Ana</b> Rossi").count()).toBe(1);
    expect(await page.locator("main b").count()).toBe(0);
    await shot(page, "07-identity");
    await page.getByTestId("language-picker").selectOption("de");
    await expect.poll(() => page.getByTestId("tab-home").getAttribute("data-tip")).toBe("Start");
    // The tab's tip, drawn by the page: it shows after a rest on the tab and lets a click through to what it covers.
    await page.getByTestId("tab-home").hover();
    await expect.poll(() => page.getByTestId("hover-tip").textContent()).toBe("Start");
    expect(await page.getByTestId("hover-tip").evaluate((tip) => getComputedStyle(tip).pointerEvents)).toBe("none");
    expect(await page.evaluate(() => localStorage.getItem("kv_desktop_lang"))).toBe("de");
    await shot(page, "08-identity-de");
    await page.getByTestId("language-picker").selectOption("en");

    // The host's lock event, then five wrong PINs: the wipe ends at an empty sign-in form.
    await page.evaluate(() =>
      (window as unknown as { __kvEmitHostEvent: (e: string, p: string) => void }).__kvEmitHostEvent(
        "kv://lock-vault",
        "minimized",
      ),
    );
    await page.locator("#unlock-pin").waitFor();
    for (let attempt = 1; attempt <= 4; attempt++) {
      await unlock(page, "000000");
      await expect.poll(() => page.getByTestId("remaining-attempts").textContent()).toContain(`${5 - attempt}/5`);
    }
    await shot(page, "09-wrong-pin");
    await unlock(page, "000000");
    await page.getByPlaceholder("Email or nickname").waitFor();
    expect(alerts.at(-1)).toMatch(/Too many failed attempts/);
    expect(await page.getByPlaceholder("Password", { exact: true }).inputValue()).toBe("");
    await shot(page, "10-after-wipe");

    // Signing in again finds the node and the PIN: locked first.
    await signIn(page, account.nickname, account.password);
    await page.locator("#unlock-pin").waitFor();
    await unlock(page, pin);
    await page.getByTestId("tab-node").click();

    // Account deletion through the confirm dialog.
    await page.getByTestId("delete-account").click();
    await page.getByTestId("confirm-action").waitFor();
    await shot(page, "11-confirm-delete");
    await page.getByTestId("confirm-action").click();
    await page.getByPlaceholder("Email or nickname").waitFor();
    await signIn(page, account.email, account.password);
    await page.getByTestId("auth-error").waitFor();
    await shot(page, "12-deleted-sign-in");
    await context.close();
  });

  it("starts locked after a reload and shows the narrow layout below 640 px", async () => {
    const { page } = await registeredNode(stack, newAccount("Bo", "bo"), "Bo Desk", { width: 600, height: 820 });
    await shot(page, "13-home-narrow");

    await page.reload();
    await page.locator("#unlock-pin").waitFor();
    expect(await page.getByTestId("home-node-name").count()).toBe(0);
    await shot(page, "14-locked-after-reload");
    await page.context().close();
  });
});
