import { describe, expect, it, vi } from "vitest";
import { toBase64 } from "../foundation/codecs";
import { cryptoVault } from "../crypto";
import { generations } from "../foundation/generations";
import { VoiceNoteAudio } from "./voiceNoteAudio";

// A voice note's audio is decrypted at the first play; a lock or the player's removal while that
// runs must leave no audio playing and nothing decrypted behind.

const note = toBase64(new Uint8Array(4000).map((_, i) => i & 0xff));
const open = () => cryptoVault.openKestraSendAttachment(note, "voice.wav", "audio/wav");

function player() {
  const parts = {
    release: vi.fn((preview) => cryptoVault.releasePreview(preview)),
    make: vi.fn((url: string) => ({ url })),
    stop: vi.fn(),
  };
  return { audio: new VoiceNoteAudio(parts), parts };
}

const lock = () => {
  generations.advance();
  cryptoVault.clearMemoryCache();
};

describe("a voice note's audio", () => {
  it("is made once and wiped when the player goes", async () => {
    const { audio, parts } = player();
    const first = await audio.ensure(open);
    expect(await audio.ensure(open)).toBe(first);
    expect(parts.make).toHaveBeenCalledOnce();
    audio.dispose();
    expect(parts.stop).toHaveBeenCalledWith(first);
    expect(cryptoVault.activeBlobUrls).toEqual([]);
  });

  it.each([
    ["a lock", () => lock()],
    ["the player's removal", (audio: VoiceNoteAudio<unknown>) => audio.dispose()],
  ])("pressed just before %s is never made and leaves nothing decrypted", async (_case, overtake) => {
    const { audio, parts } = player();
    const playing = audio.ensure(open);
    overtake(audio);
    expect(await playing).toBeNull();
    expect(parts.make).not.toHaveBeenCalled();
    expect([cryptoVault.activeBuffers.length, cryptoVault.activeBlobUrls.length]).toEqual([0, 0]);
  });
});
