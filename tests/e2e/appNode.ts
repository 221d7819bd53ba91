// The app in the real window taken through its first run: registered, enrolled against the stand-in and PIN set.
import { By, until } from "selenium-webdriver";
import type { RunningApp } from "./app-harness";

export const appPin = "482915";

export async function waitFor(app: RunningApp, css: string, timeout = 30_000) {
  return app.driver.wait(until.elementLocated(By.css(css)), timeout);
}

export async function type(app: RunningApp, css: string, text: string) {
  const field = await waitFor(app, css);
  await field.clear();
  await field.sendKeys(text);
}

export const submit = (app: RunningApp) => app.driver.findElement(By.css("form button[type=submit]")).click();

/**
 * Registers a fresh account in the window, enrols the node with the token the stand-in issued and sets the PIN;
 * `step` runs after each screen is filled in, for screenshots. Returns the account's email.
 */
export async function firstRun(
  app: RunningApp,
  coreUrl: string,
  step: (name: string) => Promise<void> = async () => undefined,
): Promise<string> {
  const email = `win.${Date.now()}@example.org`;
  await (await waitFor(app, "[role=tab]:nth-child(2)")).click();
  await type(app, "input[name=firstName]", "Wim");
  await type(app, "input[name=lastName]", "Berg");
  await type(app, "input[name=email]", email);
  await type(app, "input[name=nickname]", `wim${Date.now() % 100000}`);
  await type(app, "input[name=newPassword]", "correct-horse-9");
  await app.driver.wait(until.elementLocated(By.css("[data-testid=nick-status]")), 10_000);
  const shown = await app.driver.findElement(By.css("input[name=email]")).getAttribute("value");
  if (shown !== email) throw new Error(`the email field shows ${shown}`);
  await step("register");
  await submit(app);
  await waitFor(app, "[data-testid=auth-success]");
  await submit(app);
  await (await waitFor(app, "[data-testid=resend-token]")).click();
  await waitFor(app, "[data-testid=enroll-notice]");
  const issued = await (await fetch(`${coreUrl}/__test/enroll-token?email=${encodeURIComponent(email)}`)).json();
  await type(app, "input[name=enrollToken]", issued.token);
  await step("enrol");
  await submit(app);
  await type(app, "#new-pin", appPin);
  await type(app, "#confirm-pin", appPin);
  await step("pin-setup");
  await submit(app);
  await waitFor(app, "[data-testid=home-node-name]");
  return email;
}

/** A record the page keeps in the host's secure store, parsed. */
export async function storedRecord<T>(app: RunningApp, key: string): Promise<T> {
  const reply = await app.invoke("secure_store_get", { key });
  return JSON.parse(String(reply.value)) as T;
}
