import { generations, isSuperseded, type Ticket } from "../foundation/generations";
import type { VoiceNote } from "../requests/messagePayloads";
import { hostErrorText } from "../shared/errorText";
import {
  dictationErrorText,
  dictationLanguage,
  levelReadMs,
  maxRecordingSeconds,
  meterLevel,
  noDictationText,
  restingBars,
  scrolledBars,
  voiceNoteOf,
} from "./recorderValues";
import type { VoiceHost } from "./voiceHost";

export type RecorderMode = "voice" | "dictate";

export interface RecorderState {
  recorderMode: RecorderMode | null;
  dictating: boolean;
  elapsedSeconds: number;
  levelBars: number[];
  recorderError: string;
}

/** What the composer hands the bar; read afresh at every step, so the latest values always apply. */
export interface RecorderProps {
  disabled: boolean;
  sending: boolean;
  /** `ticket`: the recording's work, which the send continues. */
  onSendVoice: (voice: VoiceNote, ticket: Ticket) => Promise<void>;
  onDictateText?: (text: string) => void;
  onDictateAndSend?: (text: string, ticket: Ticket) => Promise<void>;
  onRecordingChange?: (recording: boolean) => void;
}

export interface RecorderDependencies {
  host: VoiceHost;
  dictate: (ticket: Ticket, audioBase64: string, language: string) => Promise<string>;
  micAccessError: () => string;
  props: RecorderProps;
  now?: () => number;
}

export const initialRecorderState = (): RecorderState => ({
  recorderMode: null,
  dictating: false,
  elapsedSeconds: 0,
  levelBars: restingBars(),
  recorderError: "",
});

export type RecorderController = ReturnType<typeof createRecorderController>;

/** The recorder bar's behaviour without its markup: one native recording at a time, voice note or dictation. */
export function createRecorderController(deps: RecorderDependencies) {
  const now = deps.now ?? Date.now;
  let state = initialRecorderState();
  const listeners = new Set<() => void>();
  let recordStartedAt = 0;
  let levelTimer: ReturnType<typeof setInterval> | undefined;
  let stopping = false;
  let disposed = false;
  let props = deps.props;

  function update(patch: Partial<RecorderState>): void {
    state = { ...state, ...patch };
    for (const listener of listeners) listener();
  }

  function stopLevelTimer(): void {
    clearInterval(levelTimer);
    levelTimer = undefined;
  }

  /** The bar back to idle; the native side is left to the caller. */
  function resetBar(): void {
    stopLevelTimer();
    update({ recorderMode: null, elapsedSeconds: 0, levelBars: restingBars() });
    props.onRecordingChange?.(false);
  }

  function readLevel(): void {
    update({ elapsedSeconds: Math.floor((now() - recordStartedAt) / 1000) });
    deps.host.level().then(
      (answer) => {
        if (state.recorderMode) update({ levelBars: scrolledBars(state.levelBars, meterLevel(answer)) });
      },
      () => undefined,
    );
    if (state.elapsedSeconds >= maxRecordingSeconds && !stopping) {
      if (state.recorderMode === "voice") void sendRecordedVoice();
      else if (state.recorderMode === "dictate") void finishDictation(false);
    }
  }

  async function startRecording(mode: RecorderMode): Promise<void> {
    if (props.disabled || props.sending || state.dictating || state.recorderMode) return;
    update({ recorderError: "" });
    stopping = false;
    const ticket = generations.ticket();
    try {
      await ticket.keep(deps.host.start());
    } catch (error) {
      // a recording that began as a lock came is stopped again at once
      if (isSuperseded(error)) {
        deps.host.cancel().catch(() => undefined);
        return;
      }
      stopLevelTimer();
      update({ recorderMode: null, recorderError: hostErrorText(error, deps.micAccessError()) });
      props.onRecordingChange?.(false);
      return;
    }
    if (disposed) {
      deps.host.cancel().catch(() => undefined);
      return;
    }
    recordStartedAt = now();
    update({ elapsedSeconds: 0, recorderMode: mode });
    props.onRecordingChange?.(true);
    stopLevelTimer();
    levelTimer = setInterval(readLevel, levelReadMs);
  }

  function cancelRecording(): void {
    resetBar();
    deps.host.cancel().catch(() => undefined);
  }

  // A lock or a session end while a recording stops or is transcribed drops what it brings: nothing is sent or put
  // into the composer, and no error shows.
  async function sendRecordedVoice(): Promise<void> {
    if (stopping) return;
    stopping = true;
    const ticket = generations.ticket();
    resetBar();
    try {
      const voice = voiceNoteOf(await ticket.keep(deps.host.stop()));
      if (voice) await ticket.keep(props.onSendVoice(voice, ticket));
    } catch (error) {
      if (!isSuperseded(error)) update({ recorderError: hostErrorText(error, deps.micAccessError()) });
    } finally {
      stopping = false;
    }
  }

  async function finishDictation(send: boolean): Promise<void> {
    if (stopping) return;
    stopping = true;
    const ticket = generations.ticket();
    resetBar();
    update({ dictating: true });
    try {
      const reply = await ticket.keep(deps.host.stop());
      if (!reply.wav_base64) return;
      const text = await ticket.keep(deps.dictate(ticket, reply.wav_base64, dictationLanguage));
      if (text === "") {
        update({ recorderError: noDictationText });
        return;
      }
      const { onDictateAndSend, onDictateText } = props;
      if (send && onDictateAndSend) await ticket.keep(onDictateAndSend(text, ticket));
      else onDictateText?.(text);
    } catch (error) {
      if (!isSuperseded(error)) update({ recorderError: dictationErrorText(error) });
    } finally {
      update({ dictating: false });
      stopping = false;
    }
  }

  /**
   * The bar leaves the screen (a lock, another tab, another chat layout). Only a recording of its own is cancelled:
   * the microphone may be carrying a call. The composer hears that the recording ended, so it shows its field again.
   */
  function dispose(): void {
    disposed = true;
    const recording = state.recorderMode !== null;
    stopLevelTimer();
    if (!recording) return;
    deps.host.cancel().catch(() => undefined);
    props.onRecordingChange?.(false);
  }

  return {
    get: () => state,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    startRecording,
    cancelRecording,
    sendRecordedVoice,
    finishDictation,
    dispose,
    /** The composer's latest values; every later step reads them. */
    setProps(next: RecorderProps): void {
      props = next;
    },
  };
}
