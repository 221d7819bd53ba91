import { QueryClient } from "@tanstack/react-query";
import { describe, expect, it, vi } from "vitest";
import { answerSigners, rereadCallSigners } from "./callSigners";

const bea = { node_id: "bea", kv_public_key: "bea-key" };
const cid = { node_id: "cid", kv_public_key: "cid-key" };
const directCall = { id: "c1", caller_node_id: "bea", callee_node_id: "ana" };
const groupCall = { id: "c2", caller_node_id: "bea", callee_node_id: "group:g1", group_id: "g1" };
const lists = { peers: ["mesh-peers", "ana"], groups: ["mesh-groups", "ana"] };

// Two polled lists in a query cache: what the last poll brought, then what the service holds by the time of the answer.
async function pollsThatCatchUp(peers: unknown[][], groups: unknown[][]) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false, gcTime: Infinity } } });
  const peerPolls = vi.fn(async () => peers[Math.min(peerPolls.mock.calls.length - 1, peers.length - 1)]);
  const groupPolls = vi.fn(async () => groups[Math.min(groupPolls.mock.calls.length - 1, groups.length - 1)]);
  await queryClient.fetchQuery({ queryKey: lists.peers, queryFn: peerPolls });
  await queryClient.fetchQuery({ queryKey: lists.groups, queryFn: groupPolls });
  return { queryClient, peerPolls, groupPolls };
}

describe("the keys a call is answered with", () => {
  it("keeps the keys at hand when they hold the caller, and reads nothing again", async () => {
    const reread = vi.fn(async () => new Map());
    const atHand = new Map([["bea", "bea-key"]]);
    expect(await answerSigners(directCall, atHand, reread)).toBe(atHand);
    expect(reread).not.toHaveBeenCalled();
  });

  it.each([
    ["a direct call from a node that became a contact after the last poll", directCall, [[], [bea]], [[]]],
    [
      "a group call whose group was made after the last poll",
      groupCall,
      [[cid]],
      [[], [{ id: "g1", creator_node_id: "bea", members: [bea, cid] }]],
    ],
  ])("%s: the lists are read once more and give the caller's key", async (_case, call, peers, groups) => {
    const { queryClient, peerPolls, groupPolls } = await pollsThatCatchUp(peers, groups);
    const signers = await answerSigners(call, new Map(), () => rereadCallSigners(queryClient, lists, call));
    expect(signers.get("bea")).toBe("bea-key");
    expect(peerPolls).toHaveBeenCalledTimes(2);
    expect(groupPolls).toHaveBeenCalledTimes(2);
  });

  it("a caller the service still does not list stays unknown, so the answer is refused", async () => {
    const { queryClient } = await pollsThatCatchUp([[cid]], [[]]);
    const signers = await answerSigners(directCall, new Map(), () => rereadCallSigners(queryClient, lists, directCall));
    expect(signers.has("bea")).toBe(false);
  });
});
