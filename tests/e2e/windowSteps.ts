// Steps a user takes in the real window, shared by the window tests.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { expect } from "vitest";
import { resultsDir, type RunningApp } from "./app-harness";
import { hangGuardMs } from "./waits";

export const pin = "482915";
const screens = join(resultsDir, "screens");
export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export async function shot(app: RunningApp, name: string) {
  mkdirSync(screens, { recursive: true });
  // The window paints a moment after the page settles.
  await sleep(800);
  writeFileSync(join(screens, `${name}.png`), Buffer.from(await app.driver.takeScreenshot(), "base64"));
}

/**
 * How many elements `css` finds, counted inside the page: no element handles are made, so an element the page removes
 * meanwhile cannot make the driver fail with a stale one.
 */
export const countOf = (app: RunningApp, css: string) =>
  app.driver.executeScript<number>("return document.querySelectorAll(arguments[0]).length;", css);

export async function waitFor(app: RunningApp, css: string) {
  return app.driver.wait(until.elementLocated(By.css(css)), hangGuardMs);
}

export async function unlock(app: RunningApp) {
  const field = await waitFor(app, "#unlock-pin");
  await field.sendKeys(pin);
  await app.driver.findElement(By.css("form button[type=submit]")).click();
  await waitFor(app, "[data-testid=home-node-name]");
}

export async function type(app: RunningApp, css: string, text: string) {
  const field = await waitFor(app, css);
  await field.clear();
  await field.sendKeys(text);
}

export const submit = (app: RunningApp) => app.driver.findElement(By.css("form button[type=submit]")).click();

/**
 * Registers a fresh account, enrols this computer with the token the stand-in issued and sets the PIN; `step` takes a
 * screenshot along the way when given.
 */
export async function firstRun(
  app: RunningApp,
  coreUrl: string,
  step: (name: string) => Promise<void> = async () => {},
) {
  const email = `win.${Date.now()}@example.org`;
  await (await waitFor(app, "[role=tab]:nth-child(2)")).click();
  await type(app, "input[name=firstName]", "Wim");
  await type(app, "input[name=lastName]", "Berg");
  await type(app, "input[name=email]", email);
  await type(app, "input[name=nickname]", `wim${Date.now() % 100000}`);
  await type(app, "input[name=newPassword]", "correct-horse-9");
  await waitFor(app, "[data-testid=nick-status]");
  await step("register");
  expect(await app.driver.findElement(By.css("input[name=email]")).getAttribute("value")).toBe(email);
  await submit(app);
  await waitFor(app, "[data-testid=auth-success]");
  await submit(app);
  await (await waitFor(app, "[data-testid=resend-token]")).click();
  await waitFor(app, "[data-testid=enroll-notice]");
  const issued = await (await fetch(`${coreUrl}/__test/enroll-token?email=${encodeURIComponent(email)}`)).json();
  await type(app, "input[name=enrollToken]", issued.token);
  await step("enrol");
  await submit(app);
  await type(app, "#new-pin", pin);
  await type(app, "#confirm-pin", pin);
  await step("pin-setup");
  await submit(app);
  await waitFor(app, "[data-testid=home-node-name]");
  return email;
}

/** Imports a file from disk into the vault, waits for its row, opens it and returns the preview's export button. */
export async function importAndOpenDocument(app: RunningApp, path: string) {
  await (await waitFor(app, "[data-testid=tab-documents]")).click();
  await (await waitFor(app, "[data-testid=vault-file-input]")).sendKeys(path);
  // the row shows once the upload is over and the list fetched again
  await app.driver.wait(
    () =>
      app.driver.executeScript<boolean>(
        `return Boolean(document.querySelector("[data-testid=vault-doc-row]")) && !document.querySelector("[data-testid=vault-import]").disabled;`,
      ),
    240_000,
  );
  await app.driver.executeScript(`document.querySelector("[data-testid=vault-doc-row]").click();`);
  return app.driver.wait(until.elementLocated(By.css("[data-testid=preview-export]")), 240_000);
}
