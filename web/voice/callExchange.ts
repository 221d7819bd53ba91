import type { SignerKeys } from "../crypto/signatureChecks";
import { generations, isSuperseded, type Ticket } from "../foundation/generations";
import type { CallSyncResponse } from "../requests/calls";
import {
  type CallPlayback,
  createCallPlayback,
  decayedPeerLevel,
  maxQueuedSeconds,
  type PlaybackContext,
} from "./callPlayback";
import { callSecondsAt, durationBase } from "./callView";
import type { SessionKeyHolder } from "./sessionKeyHolder";
import type { VoiceHost } from "./voiceHost";

export const tickMs = 240;
export const durationRefreshMs = 500;
export const micRetryMs = 2500;
const mutedLocalLevel = 0.12;

export interface CallFrameCrypto {
  /**
   * Derives this node's copy of the call's key, once its caller is checked against `signers`; it is
   * registered with the vault for the lock's wipe.
   */
  derive(call: object, nodeId: string, signers: SignerKeys): Promise<{ sessionKey: Uint8Array; fingerprint: string }>;
  encrypt(sessionKey: Uint8Array, pcmBase64: string): { nonce: string; ciphertext: string };
  decrypt(sessionKey: Uint8Array, nonce: string, ciphertext: string): Uint8Array;
}

export interface ExchangeDependencies {
  call: { id: string; answered_at?: unknown };
  myNodeId: string;
  /** The registered keys of the call's nodes as the polls hold them now. */
  signers(): SignerKeys;
  host: VoiceHost;
  crypto: CallFrameCrypto;
  sync(
    ticket: Ticket,
    callId: string,
    nodeId: string,
    afterSeq: number,
    nonce?: string,
    ciphertext?: string,
  ): Promise<CallSyncResponse>;
  sessionKey: SessionKeyHolder;
  createContext(): PlaybackContext;
  outputDeviceId(): string;
  muted(): boolean;
  speakerMuted(): boolean;
  onCallSeconds(seconds: number): void;
  onFingerprint(fingerprint: string): void;
  onLocalLevel(level: number): void;
  onPeerLevel(level: number): void;
  onEnded(): void;
  /** Subscribes to the page becoming visible again; returns the release. */
  onPageVisible(listener: () => void): () => void;
  now?: () => number;
}

type RelayedFrame = { seq?: unknown; nonce?: unknown; ciphertext?: unknown; sender_node_id?: unknown };

const senderOf = (frame: RelayedFrame) =>
  typeof frame?.sender_node_id === "string" && frame.sender_node_id ? frame.sender_node_id : "peer";

// What one answer may bring to be played: per member what its queue holds (one frame a tick), and
// for all members together what a group of them sends.
const framesPerMember = Math.ceil((maxQueuedSeconds * 1000) / tickMs) + 1;
const framesPerAnswer = 64;

/**
 * The frames of one answer worth decrypting, in their order: each member's newest, as many as its
 * queue can hold, and no more than `framesPerAnswer` in all. The rest would only be dropped after
 * costing a decryption each.
 */
export function framesToPlay<F extends RelayedFrame>(frames: readonly F[]): Set<F> {
  const chosen = new Set<F>();
  const perMember = new Map<string, number>();
  for (let at = frames.length - 1; at >= 0 && chosen.size < framesPerAnswer; at -= 1) {
    const sender = senderOf(frames[at]);
    const taken = perMember.get(sender) ?? 0;
    if (taken >= framesPerMember) continue;
    perMember.set(sender, taken + 1);
    chosen.add(frames[at]);
  }
  return chosen;
}

/** Routes a playback context to the chosen output, when the web view offers the choice; failures change nothing. */
export function routeOutput(context: PlaybackContext, deviceId: string): void {
  if (typeof context.setSinkId !== "function") return;
  context.setSinkId(deviceId === "default" ? "" : deviceId).catch(() => undefined);
}

/**
 * The audio of an active call: every 240 ms one tick pulls the microphone's chunk, encrypts it, exchanges it with
 * the core service and schedules what came back. Returns the function that ends it all.
 */
export function startCallExchange(deps: ExchangeDependencies): () => void {
  const now = deps.now ?? Date.now;
  let ended = false;
  let inFlight = false;
  let afterSeq = 0;
  let peerLevel = 0.15;
  let micStarted = false;
  let lastMicStart = now();
  let playback: CallPlayback | null = null;

  try {
    const context = deps.createContext();
    playback = createCallPlayback(context);
    if (deps.outputDeviceId() !== "default") routeOutput(context, deps.outputDeviceId());
  } catch {
    playback = null;
  }

  deps.host.start().then(
    () => {
      micStarted = true;
    },
    () => undefined,
  );

  const base = durationBase(deps.call.answered_at, now());
  const showDuration = () => deps.onCallSeconds(callSecondsAt(base, now()));
  showDuration();
  const durationTimer = setInterval(showDuration, durationRefreshMs);

  // The host stops the microphone when the window is minimised; coming back brings it up again at the next tick.
  const releaseVisible = deps.onPageVisible(() => {
    micStarted = false;
    lastMicStart = Number.NEGATIVE_INFINITY;
  });

  async function currentKey(): Promise<Uint8Array> {
    const held = deps.sessionKey.get();
    if (held && held.some((byte) => byte !== 0)) return held;
    // A key the lock list zero-filled protects nothing: derive the call's key again.
    if (held) deps.sessionKey.wipe();
    const derived = await deps.crypto.derive(deps.call, deps.myNodeId, deps.signers());
    if (ended) {
      deps.sessionKey.set(derived.sessionKey);
      deps.sessionKey.wipe();
      throw new Error("call ended");
    }
    deps.sessionKey.set(derived.sessionKey);
    deps.onFingerprint(derived.fingerprint);
    return derived.sessionKey;
  }

  async function capture(key: Uint8Array): Promise<{ nonce: string; ciphertext: string } | undefined> {
    try {
      if (!micStarted && now() - lastMicStart >= micRetryMs) {
        lastMicStart = now();
        await deps.host.start();
        micStarted = true;
      }
      const chunk = await deps.host.pullChunk();
      const muted = deps.muted();
      deps.onLocalLevel(muted ? mutedLocalLevel : Math.max(0.15, Math.min(1, Number(chunk?.rms_level) || 0)));
      if (muted || !chunk?.pcm_base64) return undefined;
      return deps.crypto.encrypt(key, chunk.pcm_base64);
    } catch (error) {
      // a microphone that failed sends nothing this tick; work a lock overtook goes no further
      if (isSuperseded(error)) throw error;
      return undefined;
    }
  }

  function receive(key: Uint8Array, frames: RelayedFrame[]): void {
    const played = framesToPlay(frames);
    for (const frame of frames) {
      if (typeof frame?.seq === "number" && Number.isFinite(frame.seq) && frame.seq > afterSeq) afterSeq = frame.seq;
      if (!played.has(frame)) continue;
      let bytes: Uint8Array;
      try {
        bytes = deps.crypto.decrypt(key, String(frame?.nonce ?? ""), String(frame?.ciphertext ?? ""));
      } catch {
        continue;
      }
      const sender = senderOf(frame);
      if (!playback) {
        bytes.fill(0);
        continue;
      }
      const level = playback.play(bytes, sender, deps.speakerMuted());
      if (level !== null) {
        peerLevel = level;
        deps.onPeerLevel(level);
      }
    }
  }

  async function tick(): Promise<void> {
    if (ended || inFlight) return;
    inFlight = true;
    try {
      const key = await currentKey();
      const frame = await capture(key);
      if (ended) return;
      const ticket = generations.ticket();
      const answer = await deps.sync(ticket, deps.call.id, deps.myNodeId, afterSeq, frame?.nonce, frame?.ciphertext);
      if (ended) return;
      if (answer?.status === "ended") {
        deps.onEnded();
        return;
      }
      const frames = Array.isArray(answer?.frames) ? (answer.frames as RelayedFrame[]) : [];
      if (frames.length > 0) {
        receive(key, frames);
      } else {
        peerLevel = decayedPeerLevel(peerLevel);
        deps.onPeerLevel(peerLevel);
      }
    } catch (error) {
      // The next tick tries again, unless a lock or a session end overtook this one: the exchange ends with them.
      if (isSuperseded(error)) return;
    } finally {
      inFlight = false;
    }
  }

  const tickTimer = setInterval(() => void tick(), tickMs);

  return () => {
    if (ended) return;
    ended = true;
    clearInterval(tickTimer);
    clearInterval(durationTimer);
    releaseVisible();
    deps.host.cancel().catch(() => undefined);
    playback?.context.close().catch(() => undefined);
    playback = null;
    deps.sessionKey.wipe();
  };
}
