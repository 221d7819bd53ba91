// The calls in progress, kept in memory only (they mean nothing after a
// restart). Each phase has a deadline: a ringing offer ends unanswered, an
// active call that no member has synced for a while ends as a hang-up would
// (its clients crashed or lost the network), and an ended call is forgotten a
// while later. Deadlines are kept in time order, so a request never walks all
// the calls; a node rings only a few calls at a time, and a node and an
// account take part in only a few answered calls, each of which keeps frames.
import { Deadlines } from "./deadlines";
import { HttpError } from "./http";
import type { Payload } from "./records";

export interface Frame {
  seq: number;
  nonce: string;
  ciphertext: string;
  sender_node_id: string;
}

export interface CallEntry {
  id: string;
  status: "ringing" | "active" | "ended";
  callerNodeId: string;
  calleeNodeId: string;
  groupId?: string;
  offer: Payload;
  answerSignature?: string;
  answeredBy: string[];
  /** Members that declined a group call; it goes on for the others. */
  declinedBy?: string[];
  createdAt: string;
  answeredAt?: string;
  endedAt?: string;
  frames: Frame[];
  nextSeq: number;
}

export const ringTimeoutMs = 90_000;
export const silentCallMs = 2 * 60 * 1000;
// An ended call stays this long for the participants still polling it, then goes.
export const endedCallKeptMs = 5 * 60 * 1000;
export const maxRingingPerNode = 4;
// A person speaks in one call at a time: these leave room for a hand-over between devices, never for a flood.
export const maxActivePerNode = 2;
export const maxActivePerAccount = 4;
// Frames wait for the members that have not fetched them yet: a few seconds of audio, bounded both ways.
const keptFrames = 500;
const keptFrameBytes = 8 * 1024 * 1024;

export class CallBook {
  private readonly calls = new Map<string, CallEntry>();
  private readonly ringing = new Deadlines();
  private readonly active = new Deadlines();
  private readonly ended = new Deadlines();
  private readonly ringingByCaller = new Map<string, Set<string>>();
  // The answered calls each node ("node:<id>") and account ("account:<id>") takes part in.
  private readonly activeBy = new Map<string, Set<string>>();
  private readonly holdersOf = new Map<string, string[]>();

  get(id: string): CallEntry | undefined {
    return this.calls.get(id);
  }

  has(id: string): boolean {
    return this.calls.has(id);
  }

  values(): CallEntry[] {
    return [...this.calls.values()];
  }

  /** A new offer, refused while its caller already rings as many calls as it may. */
  ring(call: CallEntry): void {
    if ((this.ringingByCaller.get(call.callerNodeId)?.size ?? 0) >= maxRingingPerNode) {
      throw new HttpError(429, "Troppe chiamate in attesa di risposta da questo nodo.");
    }
    this.calls.set(call.id, call);
    this.place(call, Date.parse(call.createdAt) + ringTimeoutMs);
  }

  /**
   * A member answers: the call becomes active for it (and for its caller, at the first answer), refused while one of
   * them already takes part in as many answered calls as it may.
   */
  join(call: CallEntry, member: { nodeId: string; accountId: string }, caller: { nodeId: string; accountId: string }) {
    const joining = call.status === "active" ? [member] : [caller, member];
    const holders = joining.flatMap(({ nodeId, accountId }) => [`node:${nodeId}`, `account:${accountId}`]);
    const held = this.holdersOf.get(call.id) ?? [];
    const fresh = [...new Set(holders)].filter((holder) => !held.includes(holder));
    for (const holder of fresh) {
      const isNode = holder.startsWith("node:");
      const max = isNode ? maxActivePerNode : maxActivePerAccount;
      if ((this.activeBy.get(holder)?.size ?? 0) >= max) {
        throw new HttpError(
          429,
          isNode
            ? `Troppe chiamate in corso per questo nodo (al massimo ${max}).`
            : `Troppe chiamate in corso per questo account (al massimo ${max}).`,
        );
      }
    }
    for (const holder of fresh) {
      const ids = this.activeBy.get(holder) ?? new Set<string>();
      this.activeBy.set(holder, ids.add(call.id));
    }
    this.holdersOf.set(call.id, [...held, ...fresh]);
  }

  /** A member answered or synced: an active call lives on for another silence period. */
  heard(call: CallEntry, now = Date.now()): void {
    if (call.status === "active") this.place(call, now + silentCallMs);
  }

  /** Ends the call at `endedAt`; nobody syncs an ended call, so its frames would only hold memory. */
  end(call: CallEntry, endedAt: string): void {
    call.status = "ended";
    call.endedAt = endedAt;
    call.frames.length = 0;
    this.release(call.id);
    this.place(call, Date.parse(endedAt) + endedCallKeptMs);
  }

  /** Appends a frame, dropping the oldest past the count or the bytes kept. */
  keepFrame(call: CallEntry, frame: Frame): void {
    call.frames.push(frame);
    let bytes = call.frames.reduce((total, kept) => total + kept.ciphertext.length, 0);
    while (call.frames.length > keptFrames || bytes > keptFrameBytes) {
      bytes -= call.frames.shift()?.ciphertext.length ?? 0;
    }
  }

  /** Ends the calls whose time is over and forgets those ended a while ago. */
  dropStale(now: number): void {
    for (const [id, at] of [...this.ringing.takeDue(now), ...this.active.takeDue(now)]) {
      const call = this.calls.get(id);
      if (call) this.end(call, new Date(at).toISOString());
    }
    for (const [id] of this.ended.takeDue(now)) this.delete(id);
  }

  /** Forgets every call one of these nodes takes part in as caller or callee. */
  forgetNodes(gone: Set<string>): void {
    for (const call of this.calls.values()) {
      if (gone.has(call.callerNodeId) || gone.has(call.calleeNodeId)) this.delete(call.id);
    }
  }

  private delete(id: string): void {
    const call = this.calls.get(id);
    if (!call) return;
    this.calls.delete(id);
    for (const queue of [this.ringing, this.active, this.ended]) queue.delete(id);
    this.leaveRinging(call);
    this.release(id);
  }

  private release(id: string): void {
    for (const holder of this.holdersOf.get(id) ?? []) {
      const ids = this.activeBy.get(holder);
      if (ids?.delete(id) && ids.size === 0) this.activeBy.delete(holder);
    }
    this.holdersOf.delete(id);
  }

  private place(call: CallEntry, deadline: number): void {
    const queues = { ringing: this.ringing, active: this.active, ended: this.ended };
    for (const queue of Object.values(queues)) queue.delete(call.id);
    queues[call.status].set(call.id, deadline);
    if (call.status === "ringing") {
      const ids = this.ringingByCaller.get(call.callerNodeId) ?? new Set<string>();
      this.ringingByCaller.set(call.callerNodeId, ids.add(call.id));
    } else {
      this.leaveRinging(call);
    }
  }

  private leaveRinging(call: CallEntry): void {
    const ids = this.ringingByCaller.get(call.callerNodeId);
    if (!ids?.delete(call.id) || ids.size > 0) return;
    this.ringingByCaller.delete(call.callerNodeId);
  }
}
