import { generations, isSuperseded } from "../foundation/generations";
import type { DecryptedPreview } from "../crypto/previews";

/** How one voice note's audio is made, played and let go; the player passes the page's, tests their own. */
export interface VoiceNoteAudioParts<A> {
  release(preview: DecryptedPreview): void;
  make(url: string): A;
  stop(audio: A): void;
}

/**
 * The decrypted audio of one voice note, made at its first play. An audio whose decryption a lock,
 * a session end or the player's removal overtook is wiped and never made.
 */
export class VoiceNoteAudio<A> {
  private audio: A | null = null;
  private preview: DecryptedPreview | null = null;
  private disposed = false;

  constructor(private readonly parts: VoiceNoteAudioParts<A>) {}

  /** Runs `apply` on the audio once it is made. */
  withAudio(apply: (audio: A) => void): void {
    if (this.audio) apply(this.audio);
  }

  /** The audio, made from `open`'s preview the first time; null when it may no longer be made. */
  async ensure(open: () => Promise<DecryptedPreview>): Promise<A | null> {
    if (this.audio) return this.audio;
    if (this.disposed) return null;
    const ticket = generations.ticket();
    let preview: DecryptedPreview;
    try {
      preview = await ticket.keep(open(), this.parts.release);
    } catch (error) {
      if (isSuperseded(error)) return null;
      throw error;
    }
    if (this.disposed || this.audio) {
      this.parts.release(preview);
      return this.audio;
    }
    this.preview = preview;
    this.audio = this.parts.make(preview.blobUrl);
    return this.audio;
  }

  /** Stops the audio and wipes its bytes and URL; nothing is made afterwards. */
  dispose(): void {
    this.disposed = true;
    if (this.audio) this.parts.stop(this.audio);
    if (this.preview) this.parts.release(this.preview);
    this.audio = null;
    this.preview = null;
  }
}
