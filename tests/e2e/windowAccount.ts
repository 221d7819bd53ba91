import { By, until } from "selenium-webdriver";
import type { RunningApp } from "./app-harness";

export const windowPin = "482915";
const password = "correct-horse-9";

export async function waitFor(app: RunningApp, css: string, timeout = 30_000) {
  return app.driver.wait(until.elementLocated(By.css(css)), timeout);
}

async function type(app: RunningApp, css: string, text: string) {
  const field = await waitFor(app, css);
  await field.clear();
  await field.sendKeys(text);
}

const submit = (app: RunningApp) => app.driver.findElement(By.css("form button[type=submit]")).click();

/** A fresh account registered at the stand-in, signed in, enrolled and past PIN setup in the window. */
export async function enrolInWindow(app: RunningApp, coreUrl: string, name: string): Promise<string> {
  const stamp = `${Date.now()}`;
  const email = `${name}.${stamp}@example.org`;
  await fetch(`${coreUrl}/api/auth/register`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ first_name: name, last_name: "Test", email, nickname: `${name}${stamp}`, password }),
  });
  await type(app, "input[name=identifier]", email);
  await type(app, "input[name=password]", password);
  await submit(app);
  await (await waitFor(app, "[data-testid=resend-token]")).click();
  await waitFor(app, "[data-testid=enroll-notice]");
  const issued = await (await fetch(`${coreUrl}/__test/enroll-token?email=${encodeURIComponent(email)}`)).json();
  await type(app, "input[name=enrollToken]", issued.token);
  await submit(app);
  await type(app, "#new-pin", windowPin);
  await type(app, "#confirm-pin", windowPin);
  await submit(app);
  await waitFor(app, "[data-testid=home-node-name]");
  return email;
}

/** Hands bytes to the vault's file picker as if the user had chosen them. */
export async function pickFile(app: RunningApp, name: string, base64: string): Promise<void> {
  await app.driver.executeScript(
    `const [name, base64] = arguments;
     const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
     const input = document.querySelector("[data-testid=vault-file-input]");
     const transfer = new DataTransfer();
     transfer.items.add(new File([bytes], name, { type: "application/octet-stream" }));
     input.files = transfer.files;
     input.dispatchEvent(new Event("change", { bubbles: true }));`,
    name,
    base64,
  );
}

/** A bearer token of the account's own, beside the window's session. */
export async function accountToken(coreUrl: string, email: string): Promise<string> {
  const post = async (path: string, body: unknown) =>
    (
      await fetch(`${coreUrl}${path}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      })
    ).json();
  const timestamp = Math.floor(Date.now() / 1000);
  const signed = await post("/api/auth/login-sign", { email, kv_timestamp: timestamp });
  const login = await post("/api/auth/login", {
    email,
    password,
    kv_timestamp: timestamp,
    kv_signature: signed.signature,
  });
  return login.access_token;
}
