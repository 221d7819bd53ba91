/**
 * A mono 16-bit WAV at 12000 Hz holding `seconds` of a soft tone of the given amplitude (0: silence), optionally with
 * a chunk of `extraChunk` bytes between its format and its data.
 */
export function wavFile(seconds: number, amplitude: number, extraChunk = 0): Uint8Array {
  const samples = Math.round(seconds * 12000);
  const extra = extraChunk > 0 ? 8 + extraChunk : 0;
  const data = 36 + extra;
  const bytes = new Uint8Array(data + 8 + samples * 2);
  const view = new DataView(bytes.buffer);
  const text = (at: number, value: string) => [...value].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF");
  view.setUint32(4, bytes.length - 8, true);
  text(8, "WAVEfmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, 12000, true);
  view.setUint32(28, 24000, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  if (extra > 0) {
    text(36, "LIST");
    view.setUint32(40, extraChunk, true);
  }
  text(data, "data");
  view.setUint32(data + 4, samples * 2, true);
  for (let i = 0; i < samples; i += 1) view.setInt16(data + 8 + i * 2, Math.round(amplitude * Math.sin(i / 5)), true);
  return bytes;
}
