export const callSampleRate = 8000;
const startLeadSeconds = 0.08;
const chunkLeadSeconds = 0.03;
export const restingPeerLevel = 0.15;
/** The longest frame played: the recorder's 240 ms chunk, with room for a pull that came late. */
export const maxFrameSeconds = 0.5;
/** The most audio one member may have waiting; past it, that member's oldest waiting audio is dropped. */
export const maxQueuedSeconds = 2;
const maxFrameBytes = maxFrameSeconds * callSampleRate * 2;
// Past this many members heard, those whose audio has ended are forgotten.
const keptSenders = 64;

/** The parts of the web view's audio context the call uses; tests pass a fake. */
export interface PlaybackContext {
  readonly currentTime: number;
  readonly destination: unknown;
  createBuffer(channels: number, frames: number, sampleRate: number): PlaybackBuffer;
  createBufferSource(): PlaybackSource;
  close(): Promise<void>;
  setSinkId?(sinkId: string): Promise<void>;
}

export interface PlaybackBuffer {
  readonly duration: number;
  copyToChannel(source: Float32Array, channel: number): void;
}

export interface PlaybackSource {
  buffer: PlaybackBuffer | null;
  connect(destination: never): unknown;
  start(when: number): void;
  stop(): void;
}

/** Decodes 16-bit little-endian PCM to floats and returns them with their mean square; the bytes are zero-filled. */
export function decodePcm(bytes: Uint8Array): { samples: Float32Array; meanSquare: number } {
  const count = Math.floor(bytes.length / 2);
  const samples = new Float32Array(count);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let sum = 0;
  for (let i = 0; i < count; i += 1) {
    const value = view.getInt16(i * 2, true) / 32768;
    samples[i] = value;
    sum += value * value;
  }
  bytes.fill(0);
  return { samples, meanSquare: sum / Math.max(1, count) };
}

export const peerLevelOf = (meanSquare: number): number =>
  Math.max(restingPeerLevel, Math.min(1, Math.sqrt(meanSquare) * 6.5));

export const decayedPeerLevel = (level: number): number => Math.max(restingPeerLevel, level * 0.75);

/** A buffer scheduled on the context for one member. */
interface Queued {
  buffer: PlaybackBuffer;
  source: PlaybackSource;
  start: number;
  end: number;
}

/**
 * Schedules received chunks on one context: each sender plays back to back on its own timeline, a new sender joins
 * after everything already scheduled, and after a gap a sender resumes just ahead of now. Each sender is bounded: a
 * frame plays at most `maxFrameSeconds`, and at most `maxQueuedSeconds` of its audio waits, the oldest dropped first,
 * so no sender delays another by more than that.
 */
export function createCallPlayback(context: PlaybackContext) {
  let playhead = context.currentTime + startLeadSeconds;
  const senderCursors = new Map<string, number>();
  const queues = new Map<string, Queued[]>();

  function schedule(buffer: PlaybackBuffer, start: number): Queued {
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination as never);
    source.start(start);
    return { buffer, source, start, end: start + buffer.duration };
  }

  /**
   * Makes room for `duration` more seconds of `waiting` audio: the waiting buffers are taken off the context, the
   * newest that fit are put back from `from` on, and the time after them is returned.
   */
  function dropOldest(queue: Queued[], from: number, duration: number, now: number): number {
    const waiting = queue.filter((entry) => entry.start > now);
    for (const entry of waiting) entry.source.stop();
    queue.splice(queue.length - waiting.length);
    const kept: PlaybackBuffer[] = [];
    let room = now + maxQueuedSeconds - from - duration;
    for (let at = waiting.length - 1; at >= 0 && waiting[at].buffer.duration <= room; at -= 1) {
      room -= waiting[at].buffer.duration;
      kept.unshift(waiting[at].buffer);
    }
    let next = from;
    for (const buffer of kept) {
      const entry = schedule(buffer, next);
      queue.push(entry);
      next = entry.end;
    }
    return next;
  }

  function forgetEnded(now: number) {
    if (senderCursors.size <= keptSenders) return;
    for (const [sender, cursor] of senderCursors) {
      if (cursor > now) continue;
      senderCursors.delete(sender);
      queues.delete(sender);
    }
  }

  function enqueue(sender: string, buffer: PlaybackBuffer) {
    const now = context.currentTime;
    const queue = (queues.get(sender) ?? []).filter((entry) => entry.end > now);
    let start = Math.max(now + chunkLeadSeconds, senderCursors.get(sender) ?? playhead);
    if (start + buffer.duration - now > maxQueuedSeconds) {
      const playing = queue.find((entry) => entry.start <= now);
      start = dropOldest(queue, Math.max(now + chunkLeadSeconds, playing?.end ?? 0), buffer.duration, now);
    }
    const entry = schedule(buffer, start);
    queue.push(entry);
    queues.set(sender, queue);
    senderCursors.set(sender, entry.end);
    playhead = entry.end;
    forgetEnded(now);
  }

  return {
    context,
    /** Plays one chunk unless `speakerMuted`; returns the peer level it carries, or none for a chunk too short. */
    play(bytes: Uint8Array, sender: string, speakerMuted: boolean): number | null {
      if (bytes.length < 2) {
        bytes.fill(0);
        return null;
      }
      // a longer frame is no chunk of the recorder: only its first part plays
      const { samples, meanSquare } = decodePcm(bytes.subarray(0, maxFrameBytes));
      bytes.fill(0);
      const level = peerLevelOf(meanSquare);
      if (speakerMuted) {
        samples.fill(0);
        return level;
      }
      const buffer = context.createBuffer(1, samples.length, callSampleRate);
      buffer.copyToChannel(samples, 0);
      samples.fill(0);
      enqueue(sender, buffer);
      return level;
    },
  };
}

export type CallPlayback = ReturnType<typeof createCallPlayback>;
