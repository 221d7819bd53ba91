/**
 * Plaintext and key material held in memory, wiped at the next lock: byte arrays are zero-filled
 * in place (so every holder of the same array sees zeros) and object URLs are revoked.
 */
export class MemoryRegistry {
  activeBuffers: Uint8Array[] = [];
  activeBlobUrls: string[] = [];

  registerBuffer(bytes: Uint8Array): void {
    this.activeBuffers.push(bytes);
  }

  registerBlobUrl(url: string): void {
    this.activeBlobUrls.push(url);
  }

  clear(): void {
    const buffers = this.activeBuffers;
    const urls = this.activeBlobUrls;
    this.activeBuffers = [];
    this.activeBlobUrls = [];
    for (const bytes of buffers) wipe(bytes);
    for (const url of urls) revoke(url);
  }

  /** Wipes and forgets only the given entries, leaving everything else (a live call key) alone. */
  release(bytes: Uint8Array[], urls: string[]): void {
    this.activeBuffers = this.activeBuffers.filter((held) => !bytes.includes(held));
    this.activeBlobUrls = this.activeBlobUrls.filter((held) => !urls.includes(held));
    for (const held of bytes) wipe(held);
    for (const url of urls) revoke(url);
  }
}

function wipe(bytes: Uint8Array): void {
  try {
    bytes.fill(0);
  } catch {
    // a detached or foreign array cannot be filled; the others still are
  }
}

function revoke(url: string): void {
  try {
    URL.revokeObjectURL(url);
  } catch {
    // an already revoked or foreign URL changes nothing
  }
}
