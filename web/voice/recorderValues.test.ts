import { describe, expect, it } from "vitest";
import { toBase64 } from "../foundation/codecs";
import { voiceNoteContent } from "../requests/messagePayloads";
import { voiceNoteOf, wavSeconds } from "./recorderValues";
import { wavFile } from "../foundation/testing/wavFile";

const wav = (seconds: number, options: { extraChunk?: number; cut?: number } = {}) => {
  const bytes = wavFile(seconds, 0, options.extraChunk);
  return options.cut ? bytes.slice(0, bytes.length - options.cut) : bytes;
};

describe("the length of a recorded voice note", () => {
  it.each([
    ["a 5 s recording", wav(5), 5],
    ["a recording the host rounds to 4 s", wav(4.3), 4.3],
    ["a chunk before the audio", wav(2.5, { extraChunk: 26 }), 2.5],
    ["a file cut short of its declared data", wav(2, { cut: 12000 }), 1.5],
  ])("is the audio's own for %s", (_case, bytes, seconds) => {
    expect(wavSeconds(bytes)).toBeCloseTo(seconds, 3);
    const voice = voiceNoteOf({ wav_base64: toBase64(bytes), duration_sec: 4, waveform: [] });
    expect(voice?.durationSec).toBeCloseTo(seconds, 2);
  });

  it.each([
    ["no WAV header", new Uint8Array([82, 73, 70, 70]), 7],
    ["a header without data", wav(1).slice(0, 44 - 8), 7],
  ])("falls back on the host's seconds for %s", (_case, bytes, seconds) => {
    expect(voiceNoteOf({ wav_base64: toBase64(bytes), duration_sec: 7, waveform: [] })?.durationSec).toBe(seconds);
  });

  it("keeps whole seconds in the clear metadata and the exact length in the encrypted payload", () => {
    const { plaintext, metadata } = voiceNoteContent({
      audioBytes: new Uint8Array(4),
      mimeType: "audio/wav",
      durationSec: 4.3,
      waveform: [],
    });
    expect(metadata).toMatchObject({ duration_sec: 4, filename: "Messaggio Vocale (0:04).wav" });
    expect(JSON.parse(plaintext as string).durationSec).toBe(4.3);
  });
});
