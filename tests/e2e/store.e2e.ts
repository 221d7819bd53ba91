import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { launchApp, type RunningApp } from "./app-harness";

const keystorePath = (home: string) => join(home, ".config/eu.kestravale.desktop/kv_keystore.json");

describe("secure store and PIN lock through the page", () => {
  let app: RunningApp | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  it("keeps any text across a restart, protected on disk, and deletes it", async () => {
    app = await launchApp();
    const home = app.home;
    const megabyte = "x".repeat(1024 * 1024);
    const entries: [string, string][] = [
      ["session", '{"accessToken":"tok-secret-1","user":{"email":"a@b.c"}}'],
      ["", "empty key"],
      ['lines\nand "quotes"', "value with\nline breaks and 'quotes'"],
      ["città", "perché 中文 🇮🇹"],
      ["empty value", ""],
      ["big", megabyte],
    ];
    for (const [key, value] of entries) {
      expect(await app.invoke("secure_store_set", { key, value })).toEqual({ ok: true, value: null });
    }
    await app.close();

    const onDisk = readFileSync(keystorePath(home));
    expect(onDisk.includes("tok-secret-1")).toBe(false);
    expect(onDisk.includes("xxxxxxxxxxxxxxxx")).toBe(false);

    app = await launchApp({ home });
    for (const [key, value] of entries) {
      expect(await app.invoke("secure_store_get", { key })).toEqual({ ok: true, value });
    }
    expect(await app.invoke("secure_store_delete", { key: "session" })).toEqual({ ok: true, value: null });
    expect(await app.invoke("secure_store_get", { key: "session" })).toEqual({ ok: true, value: null });
    expect(await app.invoke("secure_store_get", { key: "vault_pin_hash" })).toEqual({
      ok: false,
      error: "Chiave riservata al blocco PIN.",
    });
  });

  it("counts wrong PINs down to the wipe, which keeps the node and its keys", async () => {
    app = await launchApp();
    for (const [key, value] of [
      ["session", "s"],
      ["credentials", "c"],
      ["node_identity", "n"],
      ["pqc_keys", "k"],
    ]) {
      await app.invoke("secure_store_set", { key, value });
    }
    expect(await app.invoke("vault_pin_status")).toMatchObject({ ok: true, value: { has_pin: false } });
    expect(await app.invoke("vault_pin_set", { pin: "12345" })).toEqual({
      ok: false,
      error: "Il PIN deve contenere almeno 6 cifre numeriche.",
    });
    expect(await app.invoke("vault_pin_set", { pin: " 123456 " })).toEqual({ ok: true, value: null });

    const replies = [];
    for (let i = 0; i < 5; i++) replies.push((await app.invoke("vault_pin_verify", { pin: "654321" })).value);
    expect(replies).toEqual([
      { valid: false, remaining_attempts: 4, wiped: false },
      { valid: false, remaining_attempts: 3, wiped: false },
      { valid: false, remaining_attempts: 2, wiped: false },
      { valid: false, remaining_attempts: 1, wiped: false },
      { valid: false, remaining_attempts: 0, wiped: true },
    ]);
    expect((await app.invoke("secure_store_get", { key: "session" })).value).toBeNull();
    expect((await app.invoke("secure_store_get", { key: "credentials" })).value).toBeNull();
    expect((await app.invoke("secure_store_get", { key: "node_identity" })).value).toBe("n");
    expect((await app.invoke("secure_store_get", { key: "pqc_keys" })).value).toBe("k");
    expect(await app.invoke("vault_pin_verify", { pin: "123456" })).toEqual({
      ok: true,
      value: { valid: true, remaining_attempts: 5, wiped: false },
    });
  });
});
