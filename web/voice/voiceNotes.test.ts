import { describe, expect, it } from "vitest";
import {
  defaultWaveform,
  formatPlayTime,
  initialDuration,
  isVoiceMessage,
  maxWaveformBars,
  nextPlaybackRate,
  playedBars,
  playTimeText,
  seekTime,
  voicePayloadOf,
  waveformBarsOf,
} from "./voiceNotes";

describe("recognising a voice note", () => {
  it.each([
    ["a voice message type", { message_type: "voice" }, "", true],
    ["is_voice metadata", { message_type: "kestrasend", metadata: { is_voice: true } }, "", true],
    ["an audio MIME type", { message_type: "kestrasend", metadata: { mime_type: "audio/wav" } }, "", true],
    ["a chat text holding a voice payload", { message_type: "chat" }, '{"isVoice":true}', true],
    ["a chat text with an audio type", { message_type: "chat" }, '{"mimeType":"audio/ogg"}', true],
    ["a file", { message_type: "kestrasend", metadata: { mime_type: "image/png" } }, '{"mimeType":"image/png"}', false],
    ["broken JSON", { message_type: "chat" }, '{"isVoice":tru', false],
    ["plain text", { message_type: "chat" }, "ciao", false],
  ])("%s: %s", (_case, message, text, expected) => {
    expect(isVoiceMessage(message, text)).toBe(expected);
  });
});

describe("the player's values", () => {
  it.each([
    [-1, "0:00"],
    [Number.POSITIVE_INFINITY, "0:00"],
    [Number.NaN, "0:00"],
    ["12", "0:00"],
    [59.99, "0:59"],
    [75.9, "1:15"],
    [600, "10:00"],
  ])("formats %s as %s", (seconds, text) => {
    expect(formatPlayTime(seconds)).toBe(text);
  });

  it("draws the payload's waveform, else the metadata's, else the default bars", () => {
    expect(waveformBarsOf({ waveform: Array(20).fill(0.5) }, { waveform: [0.1] })).toHaveLength(20);
    expect(waveformBarsOf({ waveform: [] }, { waveform: [0.1, 0.2] })).toEqual(defaultWaveform);
    expect(waveformBarsOf({}, { waveform: [0.1, 0.2] })).toEqual([0.1, 0.2]);
    expect(waveformBarsOf(null, {})).toHaveLength(36);
  });

  it.each([
    ["37 values", 37],
    ["72 values", 72],
    ["a million values", 1_000_000],
  ])("draws a waveform of %s as 36 bars, each the highest it stands for", (_case, length) => {
    const waveform = Array.from({ length }, (_, at) => (at === length - 1 ? 0.9 : 0.5));
    const bars = waveformBarsOf({ waveform }, {});
    expect(bars).toHaveLength(maxWaveformBars);
    expect(bars.slice(1, -1).every((height) => height === 0.5)).toBe(true);
    expect(bars.at(-1)).toBe(0.9);
  });

  it("takes the payload's duration over the metadata's", () => {
    expect(initialDuration({ durationSec: 4 }, { duration_sec: 9 })).toBe(4);
    expect(initialDuration({ durationSec: 0 }, { duration_sec: 9 })).toBe(9);
    expect(initialDuration(null, {})).toBe(0);
  });

  it("seeks a 10 s note to 5 s from bar 18 of 36, which shows 18 bars played", () => {
    expect(seekTime(18, 36, 10)).toBe(5);
    expect(playedBars(5, 10, 36)).toBe(18);
    expect(seekTime(0, 36, 10)).toBe(0);
    expect(playedBars(3, 0, 36)).toBe(0);
  });

  it("cycles the speed 1, 1.5, 2 and back", () => {
    expect([nextPlaybackRate(1), nextPlaybackRate(1.5), nextPlaybackRate(2)]).toEqual([1.5, 2, 1]);
  });

  it("shows the duration alone when stopped at the start, else the position too", () => {
    expect(playTimeText(0, 75, false)).toBe("1:15");
    expect(playTimeText(0, 75, true)).toBe("0:00 / 1:15");
    expect(playTimeText(3, 75, false)).toBe("0:03 / 1:15");
  });

  it("reads only JSON objects as payloads", () => {
    expect(voicePayloadOf('{"base64":"AA=="}')).toEqual({ base64: "AA==" });
    expect(voicePayloadOf("[1]")).toBeNull();
    expect(voicePayloadOf("{oops")).toBeNull();
    expect(voicePayloadOf(null)).toBeNull();
  });
});
