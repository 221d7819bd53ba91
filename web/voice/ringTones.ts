export const ringRepeatMs = 2200;
export const incomingRingHz = 587.33;
export const incomingRingSecondHz = 880;
export const outgoingRingHz = 440;

interface ToneParam {
  setValueAtTime(value: number, time: number): unknown;
  exponentialRampToValueAtTime(value: number, time: number): unknown;
}

/** The parts of an audio context a ring tone uses; tests pass a fake. */
export interface ToneContext {
  readonly currentTime: number;
  readonly destination: unknown;
  createOscillator(): {
    type: string;
    frequency: ToneParam;
    connect(target: never): unknown;
    start(when: number): void;
    stop(when: number): void;
  };
  createGain(): { gain: ToneParam; connect(target: never): unknown };
  close(): Promise<void>;
}

/** One tone: 587.33 Hz turning to 880 Hz at +0.16 s for an incoming call, 440 Hz for an outgoing one. */
export function playRingTone(context: ToneContext, incoming: boolean): void {
  const at = context.currentTime;
  const oscillator = context.createOscillator();
  const gain = context.createGain();
  oscillator.type = "sine";
  oscillator.frequency.setValueAtTime(incoming ? incomingRingHz : outgoingRingHz, at);
  if (incoming) oscillator.frequency.setValueAtTime(incomingRingSecondHz, at + 0.16);
  gain.gain.setValueAtTime(0.08, at);
  gain.gain.exponentialRampToValueAtTime(0.001, at + 0.45);
  oscillator.connect(gain as never);
  gain.connect(context.destination as never);
  oscillator.start(at);
  oscillator.stop(at + 0.46);
}

/** Rings at once and every 2200 ms while not speaker-muted; the returned function stops and closes the context. */
export function startRingTones(
  createContext: () => ToneContext,
  incoming: boolean,
  speakerMuted: () => boolean,
): () => void {
  let context: ToneContext | null = null;
  try {
    context = createContext();
  } catch {
    context = null;
  }
  const ring = () => {
    if (!context || speakerMuted()) return;
    try {
      playRingTone(context, incoming);
    } catch {
      // One failed tone leaves the next one to try.
    }
  };
  ring();
  const timer = setInterval(ring, ringRepeatMs);
  return () => {
    clearInterval(timer);
    context?.close().catch(() => undefined);
    context = null;
  };
}
