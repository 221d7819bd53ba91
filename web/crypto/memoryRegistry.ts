import { Generations, Superseded } from "../foundation/generations";

/** Where decrypted bytes and their object URLs are registered, for the generation of one piece of work. */
export interface Registration {
  registerBuffer(bytes: Uint8Array): void;
  registerBlobUrl(url: string): void;
  release(bytes: Uint8Array[], urls: string[]): void;
}

/**
 * Plaintext and key material held in memory, wiped at the next lock: byte arrays are zero-filled
 * in place (so every holder of the same array sees zeros) and object URLs are revoked. What work
 * of an ended generation hands in is wiped at once and refused.
 */
export class MemoryRegistry implements Registration {
  activeBuffers: Uint8Array[] = [];
  activeBlobUrls: string[] = [];

  constructor(private readonly generations: Generations = new Generations()) {}

  registerBuffer(bytes: Uint8Array, from = this.generations.current): void {
    if (from !== this.generations.current) {
      wipe(bytes);
      throw new Superseded();
    }
    this.activeBuffers.push(bytes);
  }

  registerBlobUrl(url: string, from = this.generations.current): void {
    if (from !== this.generations.current) {
      revoke(url);
      throw new Superseded();
    }
    this.activeBlobUrls.push(url);
  }

  /** Registration for work starting now: once a lock or a session end came, it refuses and wipes. */
  scope(): Registration {
    const from = this.generations.current;
    return {
      registerBuffer: (bytes) => this.registerBuffer(bytes, from),
      registerBlobUrl: (url) => this.registerBlobUrl(url, from),
      release: (bytes, urls) => this.release(bytes, urls),
    };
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
