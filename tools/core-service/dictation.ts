// A deterministic stand-in for speech recognition: it reads the WAV file and
// answers a fixed sentence about it, or nothing for silence.

export type Transcription = { text: string } | { error: string };

// Peak level below which a recording counts as silence.
const silencePeak = 500;

interface WavInfo {
  channels: number;
  sampleRate: number;
  samples: Int16Array;
}

function readWav(bytes: Buffer): WavInfo | undefined {
  if (bytes.length < 12 || bytes.toString("ascii", 0, 4) !== "RIFF" || bytes.toString("ascii", 8, 12) !== "WAVE") {
    return undefined;
  }
  let format: { channels: number; sampleRate: number; bits: number; code: number } | undefined;
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString("ascii", at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    const start = at + 8;
    if (start + size > bytes.length) return undefined;
    if (id === "fmt " && size >= 16) {
      format = {
        code: bytes.readUInt16LE(start),
        channels: bytes.readUInt16LE(start + 2),
        sampleRate: bytes.readUInt32LE(start + 4),
        bits: bytes.readUInt16LE(start + 14),
      };
    } else if (id === "data") {
      if (!format || format.code !== 1 || format.bits !== 16 || format.channels < 1 || format.sampleRate < 1) {
        return undefined;
      }
      const samples = new Int16Array(Math.floor(size / 2));
      for (let i = 0; i < samples.length; i += 1) samples[i] = bytes.readInt16LE(start + i * 2);
      return { channels: format.channels, sampleRate: format.sampleRate, samples };
    }
    at = start + size + (size % 2);
  }
  return undefined;
}

export function transcribe(bytes: Buffer, language: string): Transcription {
  const wav = readWav(bytes);
  if (!wav) return { error: "Audio non riconosciuto: serve un file WAV PCM a 16 bit." };
  const peak = wav.samples.reduce((highest, sample) => Math.max(highest, Math.abs(sample)), 0);
  if (peak < silencePeak) return { text: "" };
  const seconds = wav.samples.length / wav.channels / wav.sampleRate;
  const spoken = seconds.toFixed(1).replace(".", language.startsWith("it") ? "," : ".");
  return { text: `Dettatura di prova: ${spoken} secondi di parlato.` };
}
