import type { RunningApp } from "./app-harness";

const password = "correct-horse-9";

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
