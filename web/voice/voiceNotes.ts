export const defaultWaveform: readonly number[] = [
  0.2, 0.35, 0.5, 0.7, 0.45, 0.85, 0.6, 0.4, 0.75, 0.95, 0.55, 0.3, 0.65, 0.8, 0.5, 0.4, 0.9, 0.7, 0.35, 0.6, 0.75, 0.5,
  0.4, 0.65, 0.85, 0.55, 0.35, 0.7, 0.6, 0.45, 0.8, 0.5, 0.35, 0.45, 0.3, 0.2,
];

export const playbackRates = [1, 1.5, 2] as const;
export type PlaybackRate = (typeof playbackRates)[number];

export interface VoiceMessageRecord {
  message_type?: unknown;
  metadata?: object | null;
}

type Metadata = Record<string, unknown>;
const metadataOf = (value: object | null | undefined): Metadata => (value ?? {}) as Metadata;

export interface VoicePayload {
  isVoice?: unknown;
  base64?: unknown;
  filename?: unknown;
  mimeType?: unknown;
  durationSec?: unknown;
  waveform?: unknown;
}

const isText = (value: unknown): value is string => typeof value === "string";

/** The decrypted text read as a voice payload; anything that is not a JSON object is none. */
export function voicePayloadOf(decryptedRaw: string | null | undefined): VoicePayload | null {
  if (!decryptedRaw?.startsWith("{")) return null;
  try {
    const parsed: unknown = JSON.parse(decryptedRaw);
    return typeof parsed === "object" && parsed !== null && !Array.isArray(parsed) ? (parsed as VoicePayload) : null;
  } catch {
    return null;
  }
}

export function isVoiceMessage(message: VoiceMessageRecord, text: string | null | undefined): boolean {
  const metadata = metadataOf(message.metadata);
  if (message.message_type === "voice") return true;
  if (metadata.is_voice === true) return true;
  if (isText(metadata.mime_type) && metadata.mime_type.startsWith("audio/")) return true;
  const payload = voicePayloadOf(text);
  if (!payload) return false;
  return payload.isVoice === true || (isText(payload.mimeType) && payload.mimeType.startsWith("audio/"));
}

/** "0:00" for anything that is no time; else minutes and two-digit seconds (75.9 gives 1:15). */
export function formatPlayTime(seconds: unknown): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) return "0:00";
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

/**
 * The most bars a note is drawn with, as many as the recorder makes: the sender chooses the
 * waveform's length, and each bar is an element of the chat.
 */
export const maxWaveformBars = 36;

const heightOf = (value: unknown) => (typeof value === "number" ? value : 0);

/** A longer waveform as `maxWaveformBars` bars, each the highest of the values it stands for. */
function reducedBars(values: readonly unknown[]): number[] {
  const edge = (bar: number) => Math.floor((bar * values.length) / maxWaveformBars);
  return Array.from({ length: maxWaveformBars }, (_, bar) => {
    let highest = heightOf(values[edge(bar)]);
    for (let at = edge(bar) + 1; at < edge(bar + 1); at += 1) highest = Math.max(highest, heightOf(values[at]));
    return highest;
  });
}

/** The bars to draw: the payload's waveform when it carries one, else the metadata's, else the default. */
export function waveformBarsOf(payload: VoicePayload | null, metadata: object | null | undefined) {
  const taken = payload && "waveform" in payload ? payload.waveform : metadataOf(metadata).waveform;
  if (!Array.isArray(taken) || taken.length === 0) return [...defaultWaveform];
  return taken.length > maxWaveformBars ? reducedBars(taken) : taken.map(heightOf);
}

/** The length shown before the audio element knows its own: the payload's when above 0, else the metadata's. */
export function initialDuration(payload: VoicePayload | null, metadata: object | null | undefined) {
  const fromPayload = Number(payload?.durationSec);
  if (Number.isFinite(fromPayload) && fromPayload > 0) return fromPayload;
  const fromMetadata = Number(metadataOf(metadata).duration_sec);
  return Number.isFinite(fromMetadata) && fromMetadata > 0 ? fromMetadata : 0;
}

export function nextPlaybackRate(rate: PlaybackRate): PlaybackRate {
  return playbackRates[(playbackRates.indexOf(rate) + 1) % playbackRates.length];
}

/** How many of `barCount` bars show as played. */
export function playedBars(position: number, duration: number, barCount: number): number {
  const progress = duration > 0 ? Math.min(1, position / duration) : 0;
  return Math.round(progress * barCount);
}

/** The time a click on bar `index` of `barCount` seeks to. */
export const seekTime = (index: number, barCount: number, total: number): number => (index / barCount) * total;

export function playTimeText(position: number, duration: number, playing: boolean): string {
  return playing || position > 0
    ? `${formatPlayTime(position)} / ${formatPlayTime(duration)}`
    : formatPlayTime(duration);
}
