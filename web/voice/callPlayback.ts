export const callSampleRate = 8000;
const startLeadSeconds = 0.08;
const chunkLeadSeconds = 0.03;
export const restingPeerLevel = 0.15;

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

/**
 * Schedules received chunks on one context: each sender plays back to back on its own timeline, a new sender joins
 * after everything already scheduled, and after a gap a sender resumes just ahead of now.
 */
export function createCallPlayback(context: PlaybackContext) {
  let playhead = context.currentTime + startLeadSeconds;
  const senderCursors = new Map<string, number>();

  return {
    context,
    /** Plays one chunk unless `speakerMuted`; returns the peer level it carries, or none for a chunk too short. */
    play(bytes: Uint8Array, sender: string, speakerMuted: boolean): number | null {
      if (bytes.length < 2) {
        bytes.fill(0);
        return null;
      }
      const { samples, meanSquare } = decodePcm(bytes);
      const level = peerLevelOf(meanSquare);
      if (speakerMuted) {
        samples.fill(0);
        return level;
      }
      const buffer = context.createBuffer(1, samples.length, callSampleRate);
      buffer.copyToChannel(samples, 0);
      samples.fill(0);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination as never);
      const cursor = senderCursors.get(sender) ?? playhead;
      const start = Math.max(context.currentTime + chunkLeadSeconds, cursor);
      source.start(start);
      const end = start + buffer.duration;
      senderCursors.set(sender, end);
      playhead = end;
      return level;
    },
  };
}

export type CallPlayback = ReturnType<typeof createCallPlayback>;
