import { useCallback, useMemo } from "react";
import type { QueryClient } from "@tanstack/react-query";
import type { QuorumServices } from "./quorumServices";
import type { QuorumActions } from "./QuorumApprovalModal";
import { pendingQuorumKey } from "./quorumRequests";
import { applyQuorumPoll, type QuorumSlice } from "./quorumState";
import { singleVote } from "./voteFlow";
import type { QuorumRequest } from "../requests/quorum";

interface QuorumStore {
  get(): QuorumSlice & { locked: boolean };
  update(patch: Partial<QuorumSlice>): void;
}

/**
 * The root's quorum wiring: applies each answer of the pending-list poll to the slice (no node or no session means an
 * empty list) and gives the dialog its actions.
 */
export function useQuorumApprovals(
  store: QuorumStore,
  services: QuorumServices,
  queryClient: QueryClient,
  nodeId: string | null,
  signOut: () => void,
) {
  const applyPoll = useCallback(
    (list: readonly QuorumRequest[] | undefined, active: boolean) => {
      if (!active) {
        const { pendingQuorumRequests, quorumModalOpen } = store.get();
        if (pendingQuorumRequests.length > 0 || quorumModalOpen) {
          store.update({ pendingQuorumRequests: [], quorumModalOpen: false });
        }
        return;
      }
      if (list) store.update(applyQuorumPoll(store.get(), list, store.get().locked));
    },
    [store],
  );
  const actions = useMemo<QuorumActions>(
    () => ({
      host: services,
      nodeId: nodeId ?? "",
      sendVote: (ticket, request, decision, verified) =>
        services.signQuorumVote(ticket, nodeId ?? "", request, decision, verified),
      poll: async () => {
        if (nodeId) await queryClient.refetchQueries({ queryKey: pendingQuorumKey(nodeId) });
      },
      signOut,
      once: singleVote(store),
    }),
    [services, store, queryClient, nodeId, signOut],
  );
  return { applyPoll, actions };
}
