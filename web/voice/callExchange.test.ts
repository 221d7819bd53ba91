import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { decryptVoiceCallFrame, encryptVoiceCallFrame } from "../crypto/callFrames";
import { randomBytes, toBase64 } from "../foundation/codecs";
import type { CallSyncResponse, RelayedFrame } from "../requests/calls";
import { startCallExchange, tickMs } from "./callExchange";
import { createSessionKeyHolder } from "./sessionKeyHolder";
import { FakeAudioContext, pcmBytes } from "./testing/fakeAudio";
import { fakeVoiceHost } from "./testing/fakeVoiceHost";

type SyncCall = { afterSeq: number; nonce?: string; ciphertext?: string };

/** One running exchange over fakes: a fixed session key, a scripted core service and a recording audio context. */
function exchange(options: { derive?: () => Promise<Uint8Array>; micFails?: boolean } = {}) {
  const key = randomBytes(32);
  const { host, answers } = fakeVoiceHost();
  if (options.micFails) answers.start = () => Promise.reject("Nessun microfono disponibile.");
  const context = new FakeAudioContext();
  const syncs: SyncCall[] = [];
  const replies: (CallSyncResponse | Error)[] = [];
  const flags = { muted: false, speakerMuted: false };
  const seen = {
    local: [] as number[],
    peer: [] as number[],
    seconds: [] as number[],
    ended: 0,
    fingerprints: [] as string[],
  };
  const released: Uint8Array[] = [];
  const visible: (() => void)[] = [];
  const sessionKey = createSessionKeyHolder((held) => {
    held.fill(0);
    released.push(held);
  });
  const derive = vi.fn(async () => ({
    sessionKey: options.derive ? await options.derive() : Uint8Array.from(key),
    fingerprint: "AAAA · BBBB · CCCC · DDDD",
  }));
  const stop = startCallExchange({
    call: { id: "call-1", answered_at: new Date(Date.now() - 42_000).toISOString() },
    myNodeId: "me",
    signers: () => new Map(),
    host,
    crypto: { derive, encrypt: encryptVoiceCallFrame, decrypt: decryptVoiceCallFrame },
    sync: async (_ticket, _id, _node, afterSeq, nonce, ciphertext) => {
      syncs.push({ afterSeq, nonce, ciphertext });
      const reply = replies.shift() ?? { status: "active", frames: [] };
      if (reply instanceof Error) throw reply;
      return reply;
    },
    sessionKey,
    createContext: () => context,
    outputDeviceId: () => "default",
    muted: () => flags.muted,
    speakerMuted: () => flags.speakerMuted,
    onCallSeconds: (value) => seen.seconds.push(value),
    onFingerprint: (value) => seen.fingerprints.push(value),
    onLocalLevel: (value) => seen.local.push(value),
    onPeerLevel: (value) => seen.peer.push(value),
    onEnded: () => (seen.ended += 1),
    onPageVisible: (listener) => {
      visible.push(listener);
      return () => visible.splice(visible.indexOf(listener), 1);
    },
  });
  /** A frame as the service relays it, sealed under the call's key. */
  const frame = (seq: number, samples: number[], sender?: string) =>
    ({
      seq,
      ...encryptVoiceCallFrame(key, toBase64(pcmBytes(samples))),
      ...(sender ? { sender_node_id: sender } : {}),
    }) as RelayedFrame;
  const tick = () => vi.advanceTimersByTimeAsync(tickMs);
  return {
    key,
    host,
    answers,
    context,
    syncs,
    replies,
    flags,
    seen,
    stop,
    frame,
    tick,
    derive,
    sessionKey,
    released,
    visible,
  };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the call's audio exchange", () => {
  it("raises afterSeq to the highest frame and plays the frames in the given order", async () => {
    const call = exchange();
    call.replies.push({
      status: "active",
      frames: [call.frame(7, [1000], "bea"), call.frame(5, [2000], "bea"), call.frame(9, [3000], "bea")],
    });
    await call.tick();
    await call.tick();
    expect(call.syncs.map((sync) => sync.afterSeq)).toEqual([0, 9]);
    expect(call.context.scheduled.map((chunk) => Math.round(chunk.samples[0] * 32768))).toEqual([1000, 2000, 3000]);
    call.stop();
  });

  it("lowers the peer level by a quarter per empty tick, never below 0.15", async () => {
    const call = exchange();
    call.replies.push({ status: "active", frames: [call.frame(1, [32767, -32768], "bea")] });
    for (let i = 0; i < 9; i += 1) await call.tick();
    expect(call.seen.peer[0]).toBe(1);
    expect(call.seen.peer.slice(1, 4)).toEqual([0.75, 0.5625, 0.421875]);
    expect(call.seen.peer.at(-1)).toBe(0.15);
    call.stop();
  });

  it("while muted still drains the microphone but sends no frame, and shows 0.12", async () => {
    const call = exchange();
    call.answers.chunk = () => Promise.resolve({ pcm_base64: toBase64(pcmBytes([500, 600])), rms_level: 0.4 });
    await call.tick();
    call.flags.muted = true;
    await call.tick();
    expect(call.host.pullChunk).toHaveBeenCalledTimes(2);
    expect(call.syncs[0].ciphertext).toEqual(expect.any(String));
    expect(call.syncs[1]).toEqual({ afterSeq: 0, nonce: undefined, ciphertext: undefined });
    expect(call.seen.local).toEqual([0.4, 0.12]);
    const sent = call.syncs[0];
    expect(Array.from(decryptVoiceCallFrame(call.key, sent.nonce!, sent.ciphertext!))).toEqual(
      Array.from(pcmBytes([500, 600])),
    );
    call.stop();
  });

  it("with the speaker muted updates level and afterSeq but schedules nothing", async () => {
    const call = exchange();
    call.flags.speakerMuted = true;
    call.replies.push({ status: "active", frames: [call.frame(4, [16000, 16000], "bea")] });
    await call.tick();
    await call.tick();
    expect(call.context.scheduled).toEqual([]);
    expect(call.seen.peer[0]).toBe(1);
    expect(call.syncs[1].afterSeq).toBe(4);
    call.stop();
  });

  it.each([
    ["1 byte is ignored", 1, 0],
    ["3 bytes play one sample", 3, 1],
  ])("a received chunk of %s", async (_case, length, samples) => {
    const call = exchange();
    const bytes = new Uint8Array(length).fill(0x10);
    call.replies.push({
      status: "active",
      frames: [{ seq: 1, ...encryptVoiceCallFrame(call.key, toBase64(bytes)), sender_node_id: "bea" }],
    });
    await call.tick();
    expect(call.context.scheduled.map((chunk) => chunk.samples.length)).toEqual(samples ? [samples] : []);
    call.stop();
  });

  it("keeps one timeline per sender; a new sender joins after everything scheduled", async () => {
    const call = exchange();
    const eighty = Array.from({ length: 800 }, () => 100);
    call.replies.push({
      status: "active",
      frames: [
        call.frame(1, eighty, "bea"),
        call.frame(2, eighty, "bea"),
        call.frame(3, eighty, "cai"),
        call.frame(4, eighty),
      ],
    });
    await call.tick();
    const starts = call.context.scheduled.map((chunk) => Number(chunk.start.toFixed(3)));
    // 800 samples at 8000 Hz last 0.1 s; playback starts 0.08 s ahead.
    expect(starts).toEqual([0.08, 0.18, 0.28, 0.38]);
    call.context.currentTime = 5;
    call.replies.push({ status: "active", frames: [call.frame(5, eighty, "bea")] });
    await call.tick();
    expect(call.context.scheduled.at(-1)?.start).toBeCloseTo(5.03);
    call.stop();
  });

  it("decrypts of a flood of frames only each member's newest, as many as it may have waiting", async () => {
    const call = exchange();
    const tiny = call.frame(0, [7], "mallory");
    const flood = Array.from({ length: 75_000 }, (_, at) => ({ ...tiny, seq: at + 1 }));
    call.replies.push({
      status: "active",
      frames: [...flood, call.frame(75_001, [9], "mallory"), call.frame(75_002, [5], "bea")],
    });
    await call.tick();
    const heard = () => call.context.scheduled.map((chunk) => Math.round(chunk.samples[0] * 32768));
    // the flood's newest frames, as many as two seconds of ticks, then the newest of them and Bea's
    expect(heard()).toEqual([...new Array(9).fill(7), 9, 5]);
    // and no more than 64 of all members together
    const many = Array.from({ length: 200 }, (_, at) => call.frame(75_003 + at, [at], `member-${at}`));
    call.replies.push({ status: "active", frames: many });
    await call.tick();
    await call.tick();
    expect(call.syncs.at(-1)?.afterSeq).toBe(75_202);
    expect(heard().slice(11)).toEqual(Array.from({ length: 64 }, (_, at) => 136 + at));
    call.stop();
  });

  it("retries a failed microphone start only once 2500 ms have passed, syncing meanwhile", async () => {
    const call = exchange({ micFails: true });
    for (let i = 0; i < 10; i += 1) await call.tick();
    expect(call.host.start).toHaveBeenCalledTimes(1);
    expect(call.syncs).toHaveLength(10);
    await call.tick();
    expect(call.host.start).toHaveBeenCalledTimes(2);
    call.answers.start = () => Promise.resolve(null);
    for (let i = 0; i < 11; i += 1) await call.tick();
    expect(call.host.start).toHaveBeenCalledTimes(3);
    for (let i = 0; i < 20; i += 1) await call.tick();
    expect(call.host.start).toHaveBeenCalledTimes(3);
    call.stop();
  });

  it("starts the microphone again when the page comes back after the host stopped it", async () => {
    const call = exchange();
    await call.tick();
    expect(call.host.start).toHaveBeenCalledTimes(1);
    call.visible.forEach((listener) => listener());
    await call.tick();
    expect(call.host.start).toHaveBeenCalledTimes(2);
    call.stop();
  });

  it("counts the duration from a past answer time", async () => {
    const call = exchange();
    expect(call.seen.seconds[0]).toBe(42);
    call.stop();
  });

  it("goes on after failed syncs and skips frames that do not decrypt or are malformed", async () => {
    const call = exchange();
    const stranger = encryptVoiceCallFrame(randomBytes(32), toBase64(pcmBytes([1, 2])));
    call.replies.push(
      new Error("Network Error"),
      {
        status: "active",
        frames: [{ seq: 2, ...stranger }, null, { seq: "x" }, call.frame(3, [700, 700], "bea")],
      } as never,
      { status: "active", frames: "nonsense" } as never,
    );
    await call.tick();
    await call.tick();
    await call.tick();
    await call.tick();
    expect(call.context.scheduled).toHaveLength(1);
    expect(call.syncs.map((sync) => sync.afterSeq)).toEqual([0, 0, 3, 3]);
    expect(call.seen.ended).toBe(0);
    call.stop();
  });

  it("ends the call when the service answers ended", async () => {
    const call = exchange();
    call.replies.push({ status: "ended", frames: [] });
    await call.tick();
    expect(call.seen.ended).toBe(1);
    call.stop();
  });

  it("derives a missing or zero-filled key, and does not sync while no key can be had", async () => {
    let fail = true;
    const call = exchange({ derive: async () => (fail ? Promise.reject(new Error("no copy")) : randomBytes(32)) });
    await call.tick();
    expect(call.syncs).toHaveLength(0);
    fail = false;
    await call.tick();
    expect(call.syncs).toHaveLength(1);
    expect(call.seen.fingerprints).toEqual(["AAAA · BBBB · CCCC · DDDD"]);
    call.sessionKey.get()!.fill(0);
    await call.tick();
    expect(call.derive).toHaveBeenCalledTimes(3);
    expect(call.sessionKey.get()!.some((byte) => byte !== 0)).toBe(true);
    call.stop();
  });

  it("on its end stops ticking, closes the microphone and the context and zero-fills the key", async () => {
    const call = exchange();
    await call.tick();
    const held = call.sessionKey.get()!;
    call.stop();
    expect(call.host.cancel).toHaveBeenCalledTimes(1);
    expect(call.context.closed).toBe(true);
    expect(held.every((byte) => byte === 0)).toBe(true);
    expect(call.sessionKey.get()).toBeNull();
    expect(call.visible).toHaveLength(0);
    await call.tick();
    expect(call.syncs).toHaveLength(1);
  });
});
