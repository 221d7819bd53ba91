import { vi } from "vitest";
import type { VoiceCallChunkResponse, VoiceHost, VoiceRecordStopResponse } from "../voiceHost";

/** A native recorder whose answers the test sets; every command is a spy. */
export function fakeVoiceHost() {
  const answers = {
    start: (): Promise<unknown> => Promise.resolve(null),
    level: (): Promise<unknown> => Promise.resolve(0.5),
    stop: (): Promise<VoiceRecordStopResponse> =>
      Promise.resolve({ wav_base64: "UklGRg==", duration_sec: 3, waveform: [0.5] }),
    chunk: (): Promise<VoiceCallChunkResponse> => Promise.resolve({ pcm_base64: "", rms_level: 0 }),
  };
  const host = {
    start: vi.fn(() => answers.start()),
    level: vi.fn(() => answers.level()),
    stop: vi.fn(() => answers.stop()),
    cancel: vi.fn(() => Promise.resolve(null)),
    pullChunk: vi.fn(() => answers.chunk()),
  } satisfies VoiceHost;
  return { host, answers };
}
