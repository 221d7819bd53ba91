import { fromBase64 } from "../foundation/codecs";
import type { VoiceNote } from "../foundation/requests/messagePayloads";
import { hostErrorText } from "../shell/errorText";
import type { VoiceRecordStopResponse } from "./voiceHost";

export const maxRecordingSeconds = 60;
export const levelReadMs = 120;
export const levelBarCount = 24;
export const restingLevel = 0.15;

export const dictationLanguage = "it-IT";
export const noDictationText = "Nessun testo rilevato dalla dettatura.";
export const dictationFailureText = "Errore dettatura vocale";

export const restingBars = (): number[] => Array.from({ length: levelBarCount }, () => restingLevel);

/** A level answer as the meter shows it: finite values clamped to 0.14..1, anything else at rest. */
export function meterLevel(answer: unknown): number {
  return typeof answer === "number" && Number.isFinite(answer) ? Math.max(0.14, Math.min(1, answer)) : restingLevel;
}

/** The meter scrolled by one reading: the oldest value leaves, the new one enters at the end. */
export function scrolledBars(bars: readonly number[], level: number): number[] {
  return [...bars.slice(1), level];
}

export const barHeightPx = (value: number): number => Math.max(4, Math.round(value * 26));

/** Whole minutes and two-digit seconds: 0:07, 1:00. */
export function elapsedText(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

const text4 = (view: DataView, at: number) =>
  String.fromCharCode(view.getUint8(at), view.getUint8(at + 1), view.getUint8(at + 2), view.getUint8(at + 3));

/** How long a PCM WAV file plays, from its own header: its data size over its byte rate; null when unreadable. */
export function wavSeconds(bytes: Uint8Array): number | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 44 || text4(view, 0) !== "RIFF" || text4(view, 8) !== "WAVE") return null;
  let byteRate = 0;
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = text4(view, at);
    const size = view.getUint32(at + 4, true);
    if (id === "fmt " && at + 20 <= bytes.length) byteRate = view.getUint32(at + 16, true);
    if (id === "data") {
      const length = Math.min(size, bytes.length - at - 8);
      return byteRate > 0 ? length / byteRate : null;
    }
    at += 8 + size + (size % 2);
  }
  return null;
}

/**
 * The voice note handed to the chat, or none when the recording decoded to nothing. Its length is the audio's own,
 * to the hundredth of a second; the host's whole seconds only stand in when the WAV header cannot be read.
 */
export function voiceNoteOf(reply: VoiceRecordStopResponse): VoiceNote | null {
  const audioBytes = fromBase64(reply.wav_base64 ?? "");
  if (audioBytes.length === 0) return null;
  const played = wavSeconds(audioBytes);
  return {
    audioBytes,
    mimeType: "audio/wav",
    durationSec:
      played !== null && played > 0 ? Math.round(played * 100) / 100 : Math.max(1, Number(reply.duration_sec) || 0),
    waveform: Array.isArray(reply.waveform) ? reply.waveform : [],
  };
}

/** A failed transcription: the service's `error` text first, then the error itself. */
export function dictationErrorText(error: unknown): string {
  const bodyError = (error as { response?: { data?: { error?: unknown } } } | null)?.response?.data?.error;
  if (typeof bodyError === "string" && bodyError) return bodyError;
  return hostErrorText(error, dictationFailureText);
}

/** The composer's text with dictated text appended after one blank. */
export function withDictatedText(current: string, text: string): string {
  return current === "" ? text : `${current} ${text}`;
}
