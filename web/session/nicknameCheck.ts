export const nicknameDebounceMs = 350;

/** The nickname as the availability check sends it, or null when it is too short to check. */
export function nicknameToCheck(typed: string): string | null {
  const n = typed.trim().replace(/^@/, "").toLowerCase();
  return n.length >= 3 ? n : null;
}

export interface NicknameCheckPort {
  check(nickname: string): Promise<{ available?: boolean }>;
  setChecking(checking: boolean): void;
  setAvailable(available: boolean | null): void;
}

/**
 * Starts the debounced check for the current field value and returns the cancel function that the next change calls.
 * A reply that arrives after a later change still counts, as its request was already made.
 */
export function scheduleNicknameCheck(typed: string, port: NicknameCheckPort): () => void {
  const nickname = nicknameToCheck(typed);
  if (nickname === null) {
    port.setChecking(false);
    port.setAvailable(null);
    return () => undefined;
  }
  port.setChecking(true);
  const timer = setTimeout(() => {
    port
      .check(nickname)
      .then(
        (reply) => port.setAvailable(reply?.available ?? null),
        () => port.setAvailable(null),
      )
      .finally(() => port.setChecking(false));
  }, nicknameDebounceMs);
  return () => clearTimeout(timer);
}
