import { invokeCommand } from "../foundation/hostObject";

export interface VoiceRecordStopResponse {
  wav_base64: string;
  duration_sec: number;
  waveform: number[];
}

export interface VoiceCallChunkResponse {
  pcm_base64: string;
  rms_level: number;
}

/** The native microphone commands the recorder bar and the call overlay share; tests pass fakes. */
export interface VoiceHost {
  start(): Promise<unknown>;
  level(): Promise<unknown>;
  stop(): Promise<VoiceRecordStopResponse>;
  cancel(): Promise<unknown>;
  pullChunk(): Promise<VoiceCallChunkResponse>;
}

export const nativeVoiceHost: VoiceHost = {
  start: () => invokeCommand("voice_record_start"),
  level: () => invokeCommand("voice_record_level"),
  stop: () => invokeCommand<VoiceRecordStopResponse>("voice_record_stop"),
  cancel: () => invokeCommand("voice_record_cancel"),
  pullChunk: () => invokeCommand<VoiceCallChunkResponse>("voice_call_pull_chunk"),
};

/** The text a failed native command shows: its own text, else its message, else the given fallback. */
export function failureText(error: unknown, fallback: string): string {
  if (typeof error === "string") return error;
  if (error instanceof Error && error.message) return error.message;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" && message ? message : fallback;
}
