import type { UiTexts } from "../shared/texts";

/** The members of a call record the overlay reads; anything may be missing. */
export interface CallView {
  id: string;
  status?: unknown;
  caller_node_id?: unknown;
  callee_node_id?: unknown;
  group_id?: unknown;
  group_name?: unknown;
  caller_node_name?: unknown;
  callee_node_name?: unknown;
  caller_email?: unknown;
  callee_email?: unknown;
  answered_at?: unknown;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

export function isGroupCall(call: CallView): boolean {
  return (
    (call.group_id !== undefined && call.group_id !== null && call.group_id !== "") ||
    text(call.callee_node_id).startsWith("group:")
  );
}

export const isIncoming = (call: CallView, myNodeId: string): boolean => text(call.caller_node_id) !== myNodeId;

type CallTexts = Pick<
  UiTexts,
  | "groupCallPrefix"
  | "groupCallStartedBy"
  | "groupCallSubtitle"
  | "incomingCallStatus"
  | "ringingCallStatus"
  | "inCallStatus"
>;

export function callTitle(call: CallView, myNodeId: string, texts: CallTexts): string {
  if (isGroupCall(call)) {
    const groupName = text(call.group_name);
    return groupName ? `${texts.groupCallPrefix} · ${groupName}` : text(call.callee_node_name);
  }
  return isIncoming(call, myNodeId) ? text(call.caller_node_name) : text(call.callee_node_name);
}

export function callSubtitle(call: CallView, myNodeId: string, texts: CallTexts): string {
  const incoming = isIncoming(call, myNodeId);
  if (isGroupCall(call)) {
    return incoming ? `${texts.groupCallStartedBy} ${text(call.caller_node_name)}` : texts.groupCallSubtitle;
  }
  return incoming ? text(call.caller_email) : text(call.callee_email);
}

/** Minutes and seconds, each at least two digits: 00:07, 12:30, 125:00. */
export function durationText(callSeconds: number): string {
  const whole = Math.max(0, Math.floor(callSeconds));
  const two = (value: number) => String(value).padStart(2, "0");
  return `${two(Math.floor(whole / 60))}:${two(whole % 60)}`;
}

/** Where the duration counts from: the answer time when it reads as a time, else the given moment. */
export function durationBase(answeredAt: unknown, now: number): number {
  const parsed = typeof answeredAt === "string" && answeredAt !== "" ? Date.parse(answeredAt) : Number.NaN;
  return Number.isFinite(parsed) ? parsed : now;
}

export const callSecondsAt = (base: number, now: number): number => Math.max(0, Math.floor((now - base) / 1000));

/**
 * This node's part in the call. A node joins only by its own action: it placed the call or answered it here. Until
 * then an incoming call rings with answer and decline, whatever status the service reports (in a group call the
 * service marks the call active as soon as any member answers).
 */
export type CallStage = "incoming" | "outgoing" | "active";

/** Whether this node is in the call: it placed it, or answered it here. */
const hasJoined = (call: CallView, myNodeId: string, joinedCallId: string | null): boolean =>
  !isIncoming(call, myNodeId) || call.id === joinedCallId;

export function callStage(call: CallView, myNodeId: string, joinedCallId: string | null): CallStage {
  if (!hasJoined(call, myNodeId, joinedCallId)) return "incoming";
  return call.status === "active" ? "active" : "outgoing";
}

export function statusLine(stage: CallStage, callSeconds: number, texts: CallTexts): string {
  if (stage === "incoming") return texts.incomingCallStatus;
  if (stage === "outgoing") return texts.ringingCallStatus;
  return `${texts.inCallStatus} · ${durationText(callSeconds)}`;
}

/**
 * Whether the call keeps the automatic locks away: only one this node placed or answered itself. A call ringing in,
 * or one the service reports active because others answered it, does not, so calling an unattended endpoint cannot
 * keep it unlocked.
 */
export function callHoldsLocks(call: CallView | null, myNodeId: string | null, joinedCallId: string | null): boolean {
  if (!call || !myNodeId || call.status === "ended") return false;
  return hasJoined(call, myNodeId, joinedCallId);
}
