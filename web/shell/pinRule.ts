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
