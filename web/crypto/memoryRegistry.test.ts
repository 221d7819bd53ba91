import { createHash } from "node:crypto";
import { resolveObjectURL } from "node:buffer";
import { describe, expect, it } from "vitest";
import { toBase64 } from "../foundation/codecs";
import { Generations, Superseded } from "../foundation/generations";
import { MemoryRegistry } from "./memoryRegistry";
import { trackPreview } from "./previews";
import { testNode } from "./testFixtures";

function wav(samples: number): Uint8Array {
  const bytes = new Uint8Array(44 + samples * 2);
  bytes.set(new TextEncoder().encode("RIFF"), 0);
  bytes.set(new TextEncoder().encode("WAVEfmt "), 8);
  for (let i = 44; i < bytes.length; i++) bytes[i] = i & 0xff;
  return bytes;
}

const zeroed = (bytes: Uint8Array) => bytes.every((byte) => byte === 0);

describe("previews in the making", () => {
  const details = { sha256: "", filename: "a.bin", mimeType: "application/octet-stream" };

  it("are wiped by a lock that comes while the file is still being checked", async () => {
    const registry = new MemoryRegistry();
    const bytes = Uint8Array.of(1, 2, 3);
    const preview = await trackPreview(registry, bytes, async () => {
      registry.clear();
      return details;
    });
    expect(zeroed(preview.bytes)).toBe(true);
  });

  it("leave nothing registered and nothing readable when the check fails", async () => {
    const registry = new MemoryRegistry();
    const bytes = Uint8Array.of(1, 2, 3);
    await expect(trackPreview(registry, bytes, () => Promise.reject(new Error("no")))).rejects.toThrow("no");
    expect(zeroed(bytes)).toBe(true);
    expect([registry.activeBuffers.length, registry.activeBlobUrls.length]).toEqual([0, 0]);
  });
});

describe("attachments and the memory registry", () => {
  it("opens a voice note as a tracked preview that the next clear wipes", async () => {
    const { vault } = await testNode("alpha");
    const file = wav(1200);
    const preview = await vault.openKestraSendAttachment(toBase64(file), "voice.wav", "audio/wav");
    const digest = createHash("sha256").update(file).digest("hex");
    expect(preview).toMatchObject({ filename: "voice.wav", mimeType: "audio/wav", size: file.length, sha256: digest });
    expect(preview.bytes).toEqual(file);
    const blob = resolveObjectURL(preview.blobUrl);
    expect(blob?.type).toBe("audio/wav");
    expect(blob?.size).toBe(file.length);

    vault.clearMemoryCache();
    expect(zeroed(preview.bytes)).toBe(true);
    expect(resolveObjectURL(preview.blobUrl)).toBeUndefined();
    expect([vault.activeBuffers.length, vault.activeBlobUrls.length]).toEqual([0, 0]);
  });

  it("sanitises the name and sniffs the type from the bytes first", async () => {
    const { vault } = await testNode("alpha");
    const preview = await vault.openKestraSendAttachment(toBase64(wav(4)), "C:\\Users\\me\\nota%20vocale.bin", "");
    expect([preview.filename, preview.mimeType]).toEqual(["nota vocale.bin", "audio/wav"]);
  });

  it("releases one closed preview without touching a live call key or another preview", async () => {
    const alpha = await testNode("alpha");
    const beta = await testNode("beta");
    const offer = await alpha.vault.createVoiceCallOffer("alpha", "beta", beta.kemPublicKey);
    const kept = await alpha.vault.openKestraSendAttachment(toBase64(wav(8)), "a.wav", "audio/wav");
    const closed = await alpha.vault.openKestraSendAttachment(toBase64(wav(8)), "b.wav", "audio/wav");

    alpha.vault.releasePreview(closed);
    expect(zeroed(closed.bytes)).toBe(true);
    expect(resolveObjectURL(closed.blobUrl)).toBeUndefined();
    expect(zeroed(offer.sessionKey)).toBe(false);
    expect(zeroed(kept.bytes)).toBe(false);
    expect(alpha.vault.activeBuffers).toEqual([offer.sessionKey, kept.bytes]);
    expect(alpha.vault.activeBlobUrls).toEqual([kept.blobUrl]);

    alpha.vault.clearMemoryCache();
    expect(zeroed(offer.sessionKey) && zeroed(kept.bytes)).toBe(true);
  });
});

describe("the memory registry and generations", () => {
  it("refuses and wipes what work of an ended generation registers", () => {
    const generations = new Generations();
    const registry = new MemoryRegistry(generations);
    const scope = registry.scope();
    generations.advance();
    const late = Uint8Array.of(9, 9);
    expect(() => scope.registerBuffer(late)).toThrow(Superseded);
    expect(late).toEqual(Uint8Array.of(0, 0));
    expect(() => scope.registerBlobUrl("blob:late")).toThrow(Superseded);
    expect([registry.activeBuffers.length, registry.activeBlobUrls.length]).toEqual([0, 0]);
    registry.scope().registerBuffer(Uint8Array.of(1));
    expect(registry.activeBuffers).toHaveLength(1);
  });
});
