import { describe, expect, it } from "vitest";
import { toBase64 } from "../foundation/codecs";
import { voiceNoteContent } from "../foundation/requests/messagePayloads";
import { voiceNoteOf, wavSeconds } from "./recorderValues";

/** A mono 16-bit WAV at 12000 Hz holding `seconds` of silence, with an optional chunk before its data. */
function wav(seconds: number, options: { extraChunk?: number; cut?: number } = {}): Uint8Array {
  const extra = options.extraChunk ?? 0;
  const dataSize = Math.round(seconds * 12000) * 2;
  const header = 36 + (extra > 0 ? 8 + extra : 0);
  const bytes = new Uint8Array(header + 8 + dataSize);
  const view = new DataView(bytes.buffer);
  const text = (at: number, value: string) => [...value].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF");
  view.setUint32(4, bytes.length - 8, true);
  text(8, "WAVEfmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, 12000, true);
  view.setUint32(28, 24000, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  if (extra > 0) {
    text(36, "LIST");
    view.setUint32(40, extra, true);
  }
  text(header, "data");
  view.setUint32(header + 4, dataSize, true);
  return options.cut ? bytes.slice(0, bytes.length - options.cut) : bytes;
}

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
