// The plaintexts and clear metadata of KestraSend files and voice notes.
import type { ByteStream } from "../crypto/byteStream";
import { sanitizeFileName, toBase64 } from "../foundation/codecs";
import type { ProgressListener } from "../foundation/transferProgress";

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

/** Metadata as a received message carries it: any member may be missing. */
export type ReceivedMetadata = Partial<MessageMetadata>;

export interface SealedContent<P = string> {
  plaintext: P;
  metadata: MessageMetadata;
}

// A multiple of 3, so that the slices' base64 texts join without padding inside.
const fileSlice = 3 << 18;
const encoder = new TextEncoder();

/**
 * The JSON text of the file's payload, made while the file is read a slice at a time: the file is
 * never held whole, and each slice's bytes are wiped once encoded.
 */
function payloadStream(
  file: ChosenFile,
  fields: { filename: string; mimeType: string; size: number },
  onRead?: ProgressListener,
): ByteStream {
  // base64 needs no escaping, so the text is exactly that of JSON.stringify with the whole base64 inside
  const empty = JSON.stringify({ ...fields, base64: "" });
  const head = encoder.encode(empty.slice(0, -2));
  const tail = encoder.encode(empty.slice(-2));
  return {
    length: head.length + Math.ceil(fields.size / 3) * 4 + tail.length,
    pieces: async function* () {
      yield head;
      for (let at = 0; at < fields.size; at += fileSlice) {
        const bytes = new Uint8Array(await file.slice(at, at + fileSlice).arrayBuffer());
        const encoded = encoder.encode(toBase64(bytes));
        bytes.fill(0);
        yield encoded;
        encoded.fill(0);
        onRead?.(Math.min(fields.size, at + fileSlice) / fields.size);
      }
      yield tail;
    },
  };
}

/** The file is read only while its message is encrypted, never before; `onRead` hears how far. */
export function kestraSendContent(file: ChosenFile, onRead?: ProgressListener): SealedContent<ByteStream> {
  const filename = sanitizeFileName(file.name);
  const mimeType = file.type || "application/octet-stream";
  return {
    plaintext: payloadStream(file, { filename, mimeType, size: file.size }, onRead),
    metadata: { filename, mime_type: mimeType, size: file.size },
  };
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
    // Whole seconds in the clear; the encrypted payload carries the exact length.
    duration_sec: Math.max(1, Math.round(voice.durationSec)),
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
