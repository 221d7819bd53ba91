/** Zero-fills a call key and drops it from the crypto vault's lock list. */
export type KeyRelease = (sessionKey: Uint8Array) => void;

/**
 * The one session key a call overlay holds. Replacing or dropping a key zero-fills it at once, so no key outlives
 * the call it protected.
 */
export function createSessionKeyHolder(release: KeyRelease) {
  let held: Uint8Array | null = null;
  return {
    get: (): Uint8Array | null => held,
    set(sessionKey: Uint8Array): void {
      if (held && held !== sessionKey) release(held);
      held = sessionKey;
    },
    wipe(): void {
      if (held) release(held);
      held = null;
    },
  };
}

export type SessionKeyHolder = ReturnType<typeof createSessionKeyHolder>;

export function wipeKey(sessionKey: Uint8Array, release?: KeyRelease): void {
  sessionKey.fill(0);
  release?.(sessionKey);
}
