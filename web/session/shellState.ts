/** Which screen the root shows; derived from the root state, never stored. */
export type ShellState = "BOOTING" | "SIGNED_OUT" | "NO_NODE" | "PIN_CHECK" | "PIN_SETUP" | "LOCKED" | "UNLOCKED";

export interface ShellFlags {
  booting: boolean;
  hasSession: boolean;
  hasNode: boolean;
  pinStatusPending: boolean;
  needsPinSetup: boolean;
  locked: boolean;
}

/** The first test that holds wins, in this order. */
export function deriveShellState(f: ShellFlags): ShellState {
  if (f.booting) return "BOOTING";
  if (!f.hasSession) return "SIGNED_OUT";
  if (!f.hasNode) return "NO_NODE";
  if (f.pinStatusPending) return "PIN_CHECK";
  if (f.needsPinSetup) return "PIN_SETUP";
  if (f.locked) return "LOCKED";
  return "UNLOCKED";
}

export const idleMinuteChoices = [1, 3, 5, 10] as const;
export type IdleMinutes = (typeof idleMinuteChoices)[number];

/** The stored auto-lock delay when it is one of the four choices, else 3. */
export function parseIdleMinutes(stored: string | null | undefined): IdleMinutes {
  const n = Number(stored);
  return (idleMinuteChoices as readonly number[]).includes(n) && String(n) === stored ? (n as IdleMinutes) : 3;
}

/** The lock flags after a PIN-status read: a failed read counts as locked. */
export function pinStatusFlags(reply: { has_pin: boolean } | "failed"): { locked: boolean; needsPinSetup: boolean } {
  if (reply === "failed") return { locked: true, needsPinSetup: false };
  return reply.has_pin ? { locked: true, needsPinSetup: false } : { locked: false, needsPinSetup: true };
}
