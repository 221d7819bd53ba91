import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { ringRepeatMs, startRingTones } from "./ringTones";
import { FakeAudioContext } from "./testing/fakeAudio";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

it.each([
  [
    "incoming",
    true,
    [
      ["set", 587.33, 10],
      ["set", 880, 10.16],
    ],
  ],
  ["outgoing", false, [["set", 440, 10]]],
])("rings an %s call at once and every 2200 ms", async (_case, incoming, frequency) => {
  const context = new FakeAudioContext();
  context.currentTime = 10;
  const stop = startRingTones(
    () => context,
    incoming,
    () => false,
  );
  await vi.advanceTimersByTimeAsync(ringRepeatMs * 2);
  expect(context.tones).toHaveLength(3);
  expect(context.tones[0]).toEqual({
    type: "sine",
    frequency,
    gain: [
      ["set", 0.08, 10],
      ["ramp", 0.001, 10.45],
    ],
    start: 10,
    stop: 10.46,
  });
  stop();
  await vi.advanceTimersByTimeAsync(ringRepeatMs * 2);
  expect(context.tones).toHaveLength(3);
  expect(context.closed).toBe(true);
});

it("stays silent while the speaker is muted, and rings again once it is not", async () => {
  const context = new FakeAudioContext();
  let speakerMuted = true;
  const stop = startRingTones(
    () => context,
    true,
    () => speakerMuted,
  );
  await vi.advanceTimersByTimeAsync(ringRepeatMs);
  expect(context.tones).toHaveLength(0);
  speakerMuted = false;
  await vi.advanceTimersByTimeAsync(ringRepeatMs);
  expect(context.tones).toHaveLength(1);
  stop();
});
