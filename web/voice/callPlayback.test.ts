import { describe, expect, it } from "vitest";
import { callSampleRate, createCallPlayback, maxFrameSeconds, maxQueuedSeconds } from "./callPlayback";
import { FakeAudioContext, pcmBytes } from "./testing/fakeAudio";

// The largest frame the stand-in relays: 256 KiB of base64, about 12 s of audio.
const largestFrameBytes = ((256 * 1024) / 4) * 3 - 16;
const chunkSeconds = 0.24;
const chunk = (value: number) => pcmBytes(new Array(chunkSeconds * callSampleRate).fill(value));
const waitingAfter = (context: FakeAudioContext) =>
  Math.max(0, ...context.playing.map((played) => played.start + played.duration)) - context.currentTime;

describe("call playback bounds each member", () => {
  it("a member sending the largest frames delays another member's audio by about two seconds at most", () => {
    const context = new FakeAudioContext();
    const playback = createCallPlayback(context);
    for (let frame = 0; frame < 32; frame += 1) playback.play(new Uint8Array(largestFrameBytes), "mallory", false);
    playback.play(chunk(1000), "bea", false);
    const bea = context.scheduled.at(-1)!;
    expect(Math.round(bea.samples[0] * 32768)).toBe(1000);
    expect(bea.start - context.currentTime).toBeLessThanOrEqual(maxQueuedSeconds + 0.1);
    // what still plays of the large frames is one frame's worth of the recorder, within the bound
    const mallory = context.playing.filter((played) => played !== bea);
    expect(mallory.every((played) => played.duration <= maxFrameSeconds)).toBe(true);
    expect(mallory.reduce((total, played) => total + played.duration, 0)).toBeLessThanOrEqual(maxQueuedSeconds);
  });

  it("drops a member's oldest waiting audio and keeps its newest, back to back", () => {
    const context = new FakeAudioContext();
    const playback = createCallPlayback(context);
    for (let at = 1; at <= 20; at += 1) playback.play(chunk(at * 100), "bea", false);
    const heard = context.playing.map((played) => Math.round(played.samples[0] * 32768) / 100);
    expect(heard.at(-1)).toBe(20);
    expect(heard).toEqual([...heard].sort((a, b) => a - b));
    expect(heard.length).toBeGreaterThanOrEqual(Math.floor(maxQueuedSeconds / chunkSeconds) - 1);
    expect(waitingAfter(context)).toBeLessThanOrEqual(maxQueuedSeconds + 1e-9);
    const starts = context.playing.map((played) => played.start);
    starts.slice(1).forEach((start, at) => expect(start).toBeCloseTo(starts[at] + chunkSeconds));
  });

  it("drops nothing of a member that speaks in time, one chunk a tick", () => {
    const context = new FakeAudioContext();
    const playback = createCallPlayback(context);
    for (let tick = 0; tick < 50; tick += 1) {
      playback.play(chunk(tick + 1), "bea", false);
      playback.play(chunk(tick + 1), "cai", false);
      context.currentTime += chunkSeconds;
    }
    expect(context.scheduled).toHaveLength(100);
    expect(context.scheduled.every((played) => !played.stopped)).toBe(true);
  });

  it("plays only the first chunk's worth of a longer frame, and wipes all of it", () => {
    const context = new FakeAudioContext();
    const bytes = pcmBytes(new Array(3 * callSampleRate).fill(500));
    createCallPlayback(context).play(bytes, "bea", false);
    expect(context.scheduled.map((played) => played.duration)).toEqual([maxFrameSeconds]);
    expect(bytes.every((byte) => byte === 0)).toBe(true);
  });
});
