// Content too large to hold at once, given as pieces read on demand: a file's JSON plaintext is made
// while the file is read, so neither the file nor its text ever exists whole in the page.

/** Bytes produced piece by piece; their total length is known before the first piece. */
export interface ByteStream {
  length: number;
  pieces: () => AsyncIterable<Uint8Array>;
}

export function isByteStream(value: unknown): value is ByteStream {
  return typeof value === "object" && value !== null && typeof (value as ByteStream).pieces === "function";
}

/**
 * The same bytes in pieces of exactly `size` bytes but the last, whatever the sizes of the pieces
 * that come in. A yielded piece is reused for the next one: the consumer must be done with it.
 */
export async function* evenPieces(pieces: AsyncIterable<Uint8Array>, size: number): AsyncGenerator<Uint8Array> {
  const buffer = new Uint8Array(size);
  let filled = 0;
  try {
    for await (const piece of pieces) {
      for (let at = 0; at < piece.length;) {
        const taken = Math.min(size - filled, piece.length - at);
        buffer.set(piece.subarray(at, at + taken), filled);
        filled += taken;
        at += taken;
        if (filled === size) {
          yield buffer;
          filled = 0;
        }
      }
    }
    if (filled > 0) yield buffer.subarray(0, filled);
  } finally {
    buffer.fill(0);
  }
}
