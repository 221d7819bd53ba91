import { generations } from "../foundation/generations";
import type { AxiosAdapter, InternalAxiosRequestConfig } from "axios";
import { afterEach, describe, expect, it, vi } from "vitest";
import { toBase64 } from "../foundation/codecs";
import { coreClient } from "../foundation/coreClient";
import { fakeShell, installWebView } from "../foundation/testing/fakeWebView";
import { cryptoVault } from "./index";
import { bundleMembers } from "./testFixtures";

afterEach(() => {
  vi.unstubAllGlobals();
  cryptoVault.clearMemoryCache();
});

describe("the script's crypto vault", () => {
  it("keeps its key bundle in the desktop shell's secure store under pqc_keys", async () => {
    const shell = fakeShell();
    installWebView(shell);
    const identity = await cryptoVault.generateDeviceIdentity();
    const stored = JSON.parse(shell.store.get("pqc_keys") ?? "null");
    expect(Object.keys(stored)).toEqual(bundleMembers);
    expect(identity).toEqual({ publicKemKey: stored.kemPublicKey, publicSigningKey: stored.sigPublicKey });
    expect(await cryptoVault.generateDeviceIdentity()).toEqual(identity);
  });

  it("asks the core service to decrypt an envelope it holds no key for", async () => {
    installWebView(fakeShell());
    const requests: InternalAxiosRequestConfig[] = [];
    const adapter: AxiosAdapter = async (config) => {
      requests.push(config);
      return {
        data: { text: toBase64(new TextEncoder().encode("%PDF-1.7")) },
        status: 200,
        statusText: "OK",
        headers: {},
        config,
      };
    };
    const original = coreClient.defaults.adapter;
    coreClient.defaults.adapter = adapter;
    try {
      const envelope = { recipients: [], metadata: { filename: "a.pdf" }, extra: 1 };
      const preview = await cryptoVault.decryptEnvelope(generations.ticket(), envelope, 9);
      expect(preview.mimeType).toBe("application/pdf");
      expect(requests.map((request) => [request.method, request.url])).toEqual([
        ["post", "/api/envelope/decrypt-text"],
      ]);
      expect(JSON.parse(await (requests[0].data as Blob).text())).toEqual({ envelope });
    } finally {
      coreClient.defaults.adapter = original;
    }
  });
});
