// The quorum requests of the page against the running stand-in, which verifies each vote's ML-DSA-65 signature
// against the key the node registered.
import { generations } from "../foundation/generations";
import { describe, expect, it } from "vitest";
import { failure, type StandIn, type TestNode, withStandIn } from "../requests/testing/standIn";
import type { QuorumRequest } from "../requests/quorum";
import { fetchMyPendingQuorum, sendQuorumVote } from "./realQuorum";

let standIn: StandIn;
let ana: TestNode;

withStandIn(async (started) => {
  standIn = started;
  ana = await standIn.newNode("ana");
});

async function pendingFor(node: TestNode, fields: Record<string, unknown> = {}): Promise<QuorumRequest> {
  const body = { node_id: node.node.id, policy_name: "Payments", action_summary: "Pay 25,000 EUR", ...fields };
  const created = (await standIn.api.call("POST", "/__test/quorum", body)).body;
  const listed = (await fetchMyPendingQuorum(generations.ticket(), node.node.id)).find(
    (r) => r.request_id === created.request_id,
  );
  if (!listed) throw new Error("the request is not pending");
  return listed;
}

const votePaths = async () =>
  (await standIn.log())
    .map((entry) => `${entry.method} ${entry.path} ${entry.status}`)
    .filter((line) => !line.includes("/__test/"));

describe("votes on the stand-in", () => {
  it("an approval is verified against the node's key and reaches the quorum", async () => {
    const request = await pendingFor(ana, { required_approvals: 1 });
    const result = await sendQuorumVote(generations.ticket(), ana.node.id, request, "approve", true);
    expect(result).toMatchObject({ request_status: "approved", approvals_count: 1, required_approvals: 1 });
    expect(await fetchMyPendingQuorum(generations.ticket(), ana.node.id)).toEqual([]);
  });

  it("a rejection is a signed veto", async () => {
    const request = await pendingFor(ana, { required_approvals: 2, total_approvers: 3 });
    expect(await sendQuorumVote(generations.ticket(), ana.node.id, request, "reject", false)).toMatchObject({
      request_status: "rejected",
    });
  });

  it("a vote refused as not valid is sent once more after a fresh key proof", async () => {
    const request = await pendingFor(ana);
    const path = `/api/quorum/requests/${request.request_id}/sign-node`;
    await standIn.inject({
      method: "POST",
      path,
      status: 400,
      body: { detail: "Firma ML-DSA-65 del voto non valida." },
    });
    await standIn.clearLog();
    expect(await sendQuorumVote(generations.ticket(), ana.node.id, request, "approve", true)).toMatchObject({
      request_status: "approved",
    });
    expect(await votePaths()).toEqual([
      `POST ${path} 400`,
      "POST /api/node-enrollment/challenge 201",
      "POST /api/node-enrollment/challenge/verify 200",
      `POST ${path} 200`,
    ]);
  });

  it("an expired request is refused by the service and sent once only", async () => {
    const request = await pendingFor(ana, { expires_in_secs: 1 });
    await new Promise((resolve) => setTimeout(resolve, 1_100));
    await standIn.clearLog();
    const error = await failure(sendQuorumVote(generations.ticket(), ana.node.id, request, "approve", true));
    expect(error?.response?.status).toBe(409);
    expect(await votePaths()).toHaveLength(1);
  });
});
