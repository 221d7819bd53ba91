// The plaintexts and clear metadata of KestraSend files and voice notes.
import { sanitizeFileName, toBase64 } from "../codecs";

/** A file the user chose: the web platform's `File`. */
export type ChosenFile = Blob & { name: string };

/** A recorded voice note; its audio bytes are zero-filled once encrypted. */
export interface VoiceNote {
  audioBytes: Uint8Array;
  mimeType: string;
  durationSec: number;
  waveform: number[];
}

export interface MessageMetadata {
  filename: string;
  mime_type: string;
  size: number;
  is_voice?: true;
  duration_sec?: number;
  waveform?: number[];
  edited?: boolean;
}

export interface SealedContent {
  plaintext: string;
  metadata: MessageMetadata;
}

export async function kestraSendContent(file: ChosenFile): Promise<SealedContent> {
  const filename = sanitizeFileName(file.name);
  const mimeType = file.type || "application/octet-stream";
  const bytes = new Uint8Array(await file.arrayBuffer());
  const plaintext = JSON.stringify({ filename, mimeType, size: file.size, base64: toBase64(bytes) });
  return { plaintext, metadata: { filename, mime_type: mimeType, size: file.size } };
}

/** "Messaggio Vocale (M:SS).ext", Italian in every interface language. */
export function voiceNoteFileName(durationSec: number, mimeType: string): string {
  const extension = mimeType.includes("mp4") ? "m4a" : mimeType.includes("wav") ? "wav" : "webm";
  const whole = Math.floor(durationSec);
  const seconds = String(whole % 60).padStart(2, "0");
  return `Messaggio Vocale (${Math.floor(whole / 60)}:${seconds}).${extension}`;
}

export function voiceNoteContent(voice: VoiceNote): SealedContent {
  const filename = voiceNoteFileName(voice.durationSec, voice.mimeType);
  const size = voice.audioBytes.length;
  const plaintext = JSON.stringify({
    isVoice: true,
    filename,
    mimeType: voice.mimeType,
    size,
    durationSec: voice.durationSec,
    waveform: voice.waveform,
    base64: toBase64(voice.audioBytes),
  });
  const metadata: MessageMetadata = {
    filename,
    mime_type: voice.mimeType,
    size,
    is_voice: true,
    duration_sec: voice.durationSec,
    waveform: voice.waveform,
  };
  return { plaintext, metadata };
}

/** Plaintext audio must not outlive its encryption; a buffer that cannot be written is left as it is. */
export function wipeAudio(voice: VoiceNote): void {
  try {
    voice.audioBytes.fill(0);
  } catch {
    // a frozen or detached buffer holds nothing more to wipe
  }
}
