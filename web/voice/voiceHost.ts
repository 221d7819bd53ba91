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
