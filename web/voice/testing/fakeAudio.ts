import type { PlaybackBuffer, PlaybackContext, PlaybackSource } from "../callPlayback";
import type { ToneContext } from "../ringTones";

export interface ScheduledChunk {
  start: number;
  samples: Float32Array;
  duration: number;
  /** Taken off the context before it played. */
  stopped: boolean;
}

type ParamEvent = [kind: "set" | "ramp", value: number, time: number];

export interface PlayedTone {
  type: string;
  frequency: ParamEvent[];
  gain: ParamEvent[];
  start: number;
  stop: number;
}

const param = (events: ParamEvent[]) => ({
  setValueAtTime: (value: number, time: number) => events.push(["set", value, time]),
  exponentialRampToValueAtTime: (value: number, time: number) => events.push(["ramp", value, time]),
});

/** An audio context that records what was scheduled on it instead of sounding. */
export class FakeAudioContext implements PlaybackContext, ToneContext {
  currentTime = 0;
  readonly destination = {};
  closed = false;
  sinkIds: string[] = [];
  readonly scheduled: ScheduledChunk[] = [];
  readonly tones: PlayedTone[] = [];

  createBuffer(_channels: number, frames: number, sampleRate: number): PlaybackBuffer {
    const samples = new Float32Array(frames);
    return {
      duration: frames / sampleRate,
      copyToChannel: (source: Float32Array) => samples.set(source),
      samples,
    } as PlaybackBuffer;
  }

  createBufferSource(): PlaybackSource {
    let chunk: ScheduledChunk | null = null;
    const source: PlaybackSource = {
      buffer: null,
      connect: () => undefined,
      start: (when) => {
        const buffer = source.buffer as PlaybackBuffer & { samples: Float32Array };
        chunk = { start: when, samples: buffer.samples, duration: buffer.duration, stopped: false };
        this.scheduled.push(chunk);
      },
      stop: () => {
        if (chunk) chunk.stopped = true;
      },
    };
    return source;
  }

  /** The chunks that will play, in the order they were scheduled. */
  get playing(): ScheduledChunk[] {
    return this.scheduled.filter((chunk) => !chunk.stopped);
  }

  createOscillator() {
    const tone: PlayedTone = { type: "", frequency: [], gain: [], start: -1, stop: -1 };
    this.tones.push(tone);
    const oscillator = {
      get type() {
        return tone.type;
      },
      set type(value: string) {
        tone.type = value;
      },
      frequency: param(tone.frequency),
      connect: (gain: { events?: ParamEvent[] }) => {
        if (gain.events) tone.gain = gain.events;
      },
      start: (when: number) => void (tone.start = when),
      stop: (when: number) => void (tone.stop = when),
    };
    return oscillator;
  }

  createGain() {
    const events: ParamEvent[] = [];
    return { events, gain: param(events), connect: () => undefined };
  }

  close(): Promise<void> {
    this.closed = true;
    return Promise.resolve();
  }

  setSinkId(sinkId: string): Promise<void> {
    this.sinkIds.push(sinkId);
    return Promise.resolve();
  }
}

/** 16-bit little-endian PCM of the given sample values. */
export function pcmBytes(values: number[]): Uint8Array {
  const bytes = new Uint8Array(values.length * 2);
  const view = new DataView(bytes.buffer);
  values.forEach((value, index) => view.setInt16(index * 2, value, true));
  return bytes;
}
