export const maxPinAttempts = 5;

/** What a PIN field keeps of what was typed: digits only, at most 8. */
export function pinFieldValue(typed: string): string {
  return typed.replace(/\D/g, "").slice(0, 8);
}

/** The page's rule for a PIN: 6 to 8 decimal digits once surrounding blanks are removed. */
export function isValidPin(pin: string): boolean {
  return /^\d{6,8}$/.test(pin.trim());
}

/** Remaining attempts shown on the lock face from the host's count of failures. */
export function remainingAttempts(failedAttempts: number | undefined): number {
  return Math.max(1, maxPinAttempts - (failedAttempts ?? 0));
}

export interface PinTexts {
  pinDigitsError: string;
  pinMismatchError: string;
  pinInvalidError: string;
}

/** The PIN setup form's check: the PIN to store, or the error to show. */
export function checkNewPin(pin: string, confirmation: string, texts: PinTexts): { pin: string } | { error: string } {
  const wanted = pin.trim();
  if (!isValidPin(wanted)) return { error: texts.pinDigitsError };
  if (wanted !== confirmation.trim()) return { error: texts.pinMismatchError };
  return { pin: wanted };
}

export type PinVerdict = { kind: "unlocked" } | { kind: "wiped" } | { kind: "retry"; remaining: number; error: string };

/** What the lock face does with the host's answer to a PIN. */
export function pinVerdict(
  reply: { valid: boolean; wiped: boolean; remaining_attempts: number },
  texts: PinTexts,
): PinVerdict {
  if (reply.valid) return { kind: "unlocked" };
  if (reply.wiped) return { kind: "wiped" };
  return {
    kind: "retry",
    remaining: reply.remaining_attempts,
    error: `${texts.pinInvalidError} ${reply.remaining_attempts}`,
  };
}
