import type { QuorumRequest } from "../requests/quorum";

/** The root's quorum slice: the pending list, the dialog flag, and the ids already shown in this page life. */
export interface QuorumSlice {
  pendingQuorumRequests: readonly QuorumRequest[];
  quorumModalOpen: boolean;
  seenQuorumIds: ReadonlySet<string>;
  /** A press is being confirmed or its vote sent; held here, not in the dialog, so a lock ends it. */
  quorumVoteInFlight: boolean;
}

export const initialQuorumSlice: QuorumSlice = {
  pendingQuorumRequests: [],
  quorumModalOpen: false,
  seenQuorumIds: new Set(),
  quorumVoteInFlight: false,
};

/** What a lock empties: the vote in flight, whose prompt or answer is dropped, so a press after the unlock starts afresh. */
export const quorumLockWipe = () => ({ quorumVoteInFlight: false }) satisfies Partial<QuorumSlice>;

/** What the end of a session empties: the account's pending list, its dialog and the ids it showed. */
export const quorumWipe = (): QuorumSlice => ({ ...initialQuorumSlice, seenQuorumIds: new Set() });

/**
 * What one poll's answer changes: the list always; the dialog closes on an empty list and opens only when an id was
 * never seen before, so a dialog the user closed stays closed while its request waits.
 */
export function applyQuorumPoll(
  slice: QuorumSlice,
  list: readonly QuorumRequest[],
  locked: boolean,
): Partial<QuorumSlice> {
  if (list.length === 0) return { pendingQuorumRequests: list, quorumModalOpen: false };
  const fresh = list.map((request) => request.request_id).filter((id) => !slice.seenQuorumIds.has(id));
  if (fresh.length === 0) return { pendingQuorumRequests: list };
  return {
    pendingQuorumRequests: list,
    seenQuorumIds: new Set([...slice.seenQuorumIds, ...fresh]),
    ...(locked ? {} : { quorumModalOpen: true }),
  };
}
