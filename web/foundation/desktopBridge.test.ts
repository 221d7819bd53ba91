import { afterEach, describe, expect, it } from "vitest";
import { vi } from "vitest";
import { toBase64 } from "./codecs";
import {
  authenticateBiometric,
  clearSession,
  getVaultPinStatus,
  isDesktopShell,
  loadCredentials,
  loadNodeRecord,
  loadSession,
  openExternalUrl,
  saveCredentials,
  saveSession,
  secureDelete,
  secureGet,
  secureSet,
  setVaultPin,
  verifyVaultPin,
} from "./desktopBridge";
import { derivePinHash } from "./fallbackPin";
import { fakeShell, installWebView } from "./testing/fakeWebView";
import type { SessionRecord } from "./records";

const anyPinRecord = JSON.stringify({ salt: "00", hash: "00" });
const session: SessionRecord = { accessToken: "tok-123", user: { id: "u1", email: "ana@example.org", role: "user" } };

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("outside the desktop shell", () => {
  it("keeps records in local storage, protected, under kv_desktop_ + key", async () => {
    const { storage } = installWebView();
    expect(isDesktopShell()).toBe(false);
    await saveSession(session);
    const stored = storage.getItem("kv_desktop_session");
    expect(stored).not.toBeNull();
    expect(stored).not.toContain("tok-123");
    expect(stored).not.toContain("ana@example.org");
    expect(await loadSession()).toEqual(session);
    await clearSession();
    expect(storage.getItem("kv_desktop_session")).toBeNull();
    expect(await loadSession()).toBeNull();
  });

  it("reads a plain value unchanged and protects it at the next save", async () => {
    const { storage } = installWebView();
    storage.setItem("kv_desktop_credentials", JSON.stringify({ email: "a@b.c", password: "pw" }));
    expect(await loadCredentials()).toEqual({ email: "a@b.c", password: "pw" });
    await saveCredentials({ email: "a@b.c", password: "new secret" });
    expect(storage.getItem("kv_desktop_credentials")).not.toContain("new secret");
    expect(await loadCredentials()).toEqual({ email: "a@b.c", password: "new secret" });
  });

  it("does not accept a protected value moved under another key", async () => {
    const { storage } = installWebView();
    await secureSet("a", "alpha");
    storage.setItem("kv_desktop_b", storage.getItem("kv_desktop_a") as string);
    expect(await secureGet("a")).toBe("alpha");
    expect(await secureGet("b")).toBeNull();
  });

  it.each([
    ["empty text", "", null],
    ["missing", null, null],
  ])("loads a %s record as null", async (_, stored, expected) => {
    const { storage } = installWebView();
    if (stored !== null) storage.setItem("kv_desktop_node_identity", stored);
    expect(await loadNodeRecord()).toBe(expected);
  });

  it("fails a load with the parser's error when the record is not JSON", async () => {
    const { storage } = installWebView();
    storage.setItem("kv_desktop_node_identity", "{not json");
    await expect(loadNodeRecord()).rejects.toBeInstanceOf(SyntaxError);
  });

  it("opens only https addresses, trimmed, in a new browsing context", async () => {
    const { window } = installWebView();
    await openExternalUrl("http://example.org");
    await openExternalUrl("javascript:alert(1)");
    expect(window.open).not.toHaveBeenCalled();
    await openExternalUrl("  https://example.org/a  ");
    expect(window.open).toHaveBeenCalledWith("https://example.org/a", "_blank", "noopener,noreferrer");
  });

  it("keeps a hashed PIN record and never counts failures", async () => {
    const { storage } = installWebView();
    expect(await getVaultPinStatus()).toEqual({ has_pin: false, biometric_available: false, failed_attempts: 0 });
    expect(await verifyVaultPin("123456")).toEqual({ valid: false, remaining_attempts: 5, wiped: false });
    await setVaultPin("123456");
    expect((await getVaultPinStatus()).has_pin).toBe(true);
    const stored = storage.getItem("kv_desktop_fallback_pin") as string;
    expect(stored).not.toContain("123456");
    expect(stored).not.toContain(toBase64(new TextEncoder().encode("123456")));
    for (let i = 0; i < 6; i += 1) {
      expect(await verifyVaultPin("654321")).toEqual({ valid: false, remaining_attempts: 5, wiped: false });
    }
    expect(await verifyVaultPin("123456")).toEqual({ valid: true, remaining_attempts: 5, wiped: false });
  }, 60_000); // nine deliberately slow PIN derivations

  it("reports no PIN when the stored record no longer decrypts, and lets a new one be set", async () => {
    const { storage } = installWebView();
    await secureSet("elsewhere", anyPinRecord);
    storage.setItem("kv_desktop_fallback_pin", storage.getItem("kv_desktop_elsewhere") as string);
    expect((await getVaultPinStatus()).has_pin).toBe(false);
    await setVaultPin("135790");
    expect((await getVaultPinStatus()).has_pin).toBe(true);
    expect((await verifyVaultPin("135790")).valid).toBe(true);
  }, 30_000); // two deliberately slow PIN derivations

  it("verifies an old base64 PIN record and re-stores it hashed after the first match", async () => {
    const { storage } = installWebView();
    storage.setItem("kv_desktop_fallback_pin", btoa("246810"));
    expect((await verifyVaultPin("111111")).valid).toBe(false);
    expect(storage.getItem("kv_desktop_fallback_pin")).toBe(btoa("246810"));
    expect((await verifyVaultPin("246810")).valid).toBe(true);
    expect(storage.getItem("kv_desktop_fallback_pin")).not.toBe(btoa("246810"));
    expect((await verifyVaultPin("246810")).valid).toBe(true);
    expect((await verifyVaultPin("111111")).valid).toBe(false);
  });

  it("answers false for the biometric prompt without asking anything", async () => {
    installWebView();
    expect(await authenticateBiometric("Sblocca")).toBe(false);
  });
});

describe("inside the desktop shell", () => {
  it("uses the native store and leaves local storage alone", async () => {
    const shell = fakeShell();
    const { storage } = installWebView(shell);
    expect(isDesktopShell()).toBe(true);
    await saveSession(session);
    expect(shell.store.get("session")).toBe(JSON.stringify(session));
    expect(storage.length).toBe(0);
    expect(await loadSession()).toEqual(session);
  });

  it("falls back to a local copy when the native store fails, and finds it later", async () => {
    const shell = fakeShell();
    const { storage } = installWebView(shell);
    shell.failing.set("secure_store_set", "Keychain locked");
    await saveCredentials({ email: "a@b.c", password: "correct horse battery staple" });
    expect(shell.store.has("credentials")).toBe(false);
    expect(storage.getItem("kv_desktop_credentials")).not.toContain("correct horse");
    expect(await loadCredentials()).toEqual({ email: "a@b.c", password: "correct horse battery staple" });
    shell.failing.set("secure_store_get", "Keychain locked");
    expect(await loadCredentials()).toEqual({ email: "a@b.c", password: "correct horse battery staple" });
  });

  it("drops the local copy once a native write of the same key succeeds", async () => {
    const shell = fakeShell();
    const { storage } = installWebView(shell);
    shell.failing.set("secure_store_set", "Keychain locked");
    await secureSet("session", "old");
    shell.failing.delete("secure_store_set");
    await secureSet("session", "new");
    expect(storage.getItem("kv_desktop_session")).toBeNull();
    expect(await secureGet("session")).toBe("new");
  });

  it("always removes the local copy on delete, even when the native delete fails", async () => {
    const shell = fakeShell();
    const { storage } = installWebView(shell);
    storage.setItem("kv_desktop_session", "plain");
    shell.failing.set("secure_store_delete", "Keychain locked");
    await expect(secureDelete("session")).resolves.toBeUndefined();
    expect(storage.getItem("kv_desktop_session")).toBeNull();
  });

  it("opens links through the host, and through the browser when the command fails", async () => {
    const shell = fakeShell();
    const { window } = installWebView(shell);
    await openExternalUrl(" https://example.org ");
    expect(shell.calls.at(-1)).toEqual({ name: "open_external_url", args: { url: "https://example.org" } });
    expect(window.open).not.toHaveBeenCalled();
    shell.failing.set("open_external_url", "no handler");
    await openExternalUrl("https://example.org");
    expect(window.open).toHaveBeenCalledWith("https://example.org", "_blank", "noopener,noreferrer");
  });

  it("passes the PIN commands' replies and error texts through", async () => {
    const shell = fakeShell();
    const { storage } = installWebView(shell);
    shell.replies.set("vault_pin_status", { has_pin: true, biometric_available: false, failed_attempts: 2 });
    expect(await getVaultPinStatus()).toEqual({ has_pin: true, biometric_available: false, failed_attempts: 2 });
    shell.failing.set("vault_pin_set", "Il PIN deve contenere almeno 6 cifre numeriche.");
    await expect(setVaultPin("12")).rejects.toBe("Il PIN deve contenere almeno 6 cifre numeriche.");
    expect(storage.length).toBe(0);
    shell.replies.set("vault_pin_verify", { valid: false, remaining_attempts: 3, wiped: false });
    expect(await verifyVaultPin("000000")).toEqual({ valid: false, remaining_attempts: 3, wiped: false });
    expect(shell.calls.at(-1)).toEqual({ name: "vault_pin_verify", args: { pin: "000000" } });
  });

  it("drops the local session and credentials when the host answers wiped", async () => {
    const shell = fakeShell();
    const { storage } = installWebView(shell);
    storage.setItem("kv_desktop_session", "s");
    storage.setItem("kv_desktop_credentials", "c");
    storage.setItem("kv_desktop_node_identity", "n");
    shell.replies.set("vault_pin_verify", { valid: false, remaining_attempts: 0, wiped: true });
    expect((await verifyVaultPin("000000")).wiped).toBe(true);
    expect(storage.getItem("kv_desktop_session")).toBeNull();
    expect(storage.getItem("kv_desktop_credentials")).toBeNull();
    expect(storage.getItem("kv_desktop_node_identity")).toBe("n");
  });

  it("turns every biometric failure into false", async () => {
    const shell = fakeShell();
    installWebView(shell);
    shell.replies.set("biometric_authenticate", true);
    expect(await authenticateBiometric("Sblocca")).toBe(true);
    expect(shell.calls.at(-1)).toEqual({ name: "biometric_authenticate", args: { reason: "Sblocca" } });
    shell.failing.set("biometric_authenticate", "cancelled");
    expect(await authenticateBiometric("Sblocca")).toBe(false);
  });
});

describe("derivePinHash", () => {
  it("matches the host's derivation", () => {
    expect(derivePinHash("123456", "00112233445566778899aabbccddeeff")).toBe(
      "1a753dbd1897ee339f83b4c3d0226e41efebedbf4ca15e7eb3bd1f6e167acc7a",
    );
  });
});
