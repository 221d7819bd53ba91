// Quorum requests and votes on the stand-in service, signed by a real node.
import { generations } from "../../web/foundation/generations";
import { describe, expect, it } from "vitest";
import { requestEnrollToken } from "../../web/requests/account";
import { enrollNode, proveNodeKey } from "../../web/requests/enrolment";
import { installWebView } from "../../web/foundation/testing/fakeWebView";
import { type StandIn, type TestNode, withStandIn } from "../../web/requests/testing/standIn";
import { cryptoVault } from "../../web/crypto";

let standIn: StandIn;
let ana: TestNode;

withStandIn(async (started) => {
  standIn = started;
  ana = await standIn.newNode("ana");
});

const call = (method: string, path: string, body?: unknown, node: TestNode = ana) =>
  standIn.api.call(method, path, body, { token: node.session.accessToken });

async function newRequest(node: TestNode, fields: Record<string, unknown> = {}) {
  const request = {
    node_id: node.node.id,
    policy_name: "Bonifici oltre 10.000 €",
    action_summary: "Bonifico di 25.000 € verso IT60X0542811101000000123456",
    required_approvals: 1,
    ...fields,
  };
  return (await standIn.api.call("POST", "/__test/quorum", request)).body;
}

async function signedVote(request: Record<string, string>, decision: "approve" | "reject", node: TestNode = ana) {
  const transcript =
    decision === "approve" ? request.canonical_approve_transcript : request.canonical_reject_transcript;
  const signature = await cryptoVault.signQuorumVoteTranscript(transcript);
  return { node_id: node.node.id, decision, ml_dsa_65_signature: signature, biometric_verified: true };
}

const post = (request: Record<string, string>, body: object, node: TestNode = ana) =>
  call("POST", `/api/quorum/requests/${request.request_id}/sign-node`, body, node);

async function vote(request: Record<string, string>, decision: "approve" | "reject", node: TestNode = ana) {
  const body = await signedVote(request, decision, node);
  return { body, answer: await post(request, body, node) };
}

describe("pending requests", () => {
  it("lists a request for this node with transcripts whose fixed parts the client checks", async () => {
    const created = await newRequest(ana, {
      policy_description: "Due firme",
      context_metadata: { caller_ip: "10.0.0.7" },
    });
    const pending = await call("GET", `/api/quorum/my-pending?node_id=${ana.node.id}`);
    const request = pending.body.pending_requests.find(
      (r: { request_id: string }) => r.request_id === created.request_id,
    );
    expect(request).toMatchObject({
      node_id: ana.node.id,
      node_name: ana.node.name,
      approvals_count: 0,
      required_approvals: 1,
    });
    for (const decision of ["approve", "reject"]) {
      const transcript: string = request[`canonical_${decision}_transcript`];
      expect(transcript.startsWith(`KESTRAWARD-PQC-NODE-VOTE-V1|request=${created.request_id}|`)).toBe(true);
      expect(transcript).toContain(`|node=${ana.node.id}|`);
      expect(transcript.endsWith(`|decision=${decision}`)).toBe(true);
    }
  });

  it("answers 403 for another account's node and 400 without a node id", async () => {
    const bea = await standIn.newNode("bea");
    expect((await call("GET", `/api/quorum/my-pending?node_id=${bea.node.id}`)).status).toBe(403);
    expect((await call("GET", "/api/quorum/my-pending")).status).toBe(400);
  });
});

describe("votes", () => {
  it("approves with a verified ML-DSA-65 signature and leaves the pending list", async () => {
    const request = await newRequest(ana);
    const { answer } = await vote(request, "approve");
    expect(answer.body).toMatchObject({ request_status: "approved", approvals_count: 1, required_approvals: 1 });
    const pending = await call("GET", `/api/quorum/my-pending?node_id=${ana.node.id}`);
    expect(pending.body.pending_requests.some((r: { request_id: string }) => r.request_id === request.request_id)).toBe(
      false,
    );
    const again = await vote(request, "approve");
    expect(again.answer.status).toBe(409);
  });

  it("records a veto", async () => {
    const { answer } = await vote(await newRequest(ana), "reject");
    expect(answer.body).toMatchObject({ request_status: "rejected", approvals_count: 0 });
  });

  it.each([
    ["a signature of the other decision's transcript", "swap", 400, "non valida"],
    ["no local confirmation where the policy wants one", "no-biometric", 403, "richiesta"],
    ["an unknown decision", "abstain", 400, "decision"],
  ])("refuses %s", async (_case, twist, status, detail) => {
    const request = await newRequest(ana, { require_biometric: true });
    const body: Record<string, unknown> = await signedVote(request, "approve");
    if (twist === "swap") body.decision = "reject";
    if (twist === "no-biometric") body.biometric_verified = false;
    if (twist === "abstain") body.decision = "abstain";
    const answer = await post(request, body);
    expect(answer.status).toBe(status);
    expect(answer.body.detail).toContain(detail);
  });

  it("refuses the vote of a node whose key is not registered, and takes the same body after a key proof", async () => {
    const { storage } = installWebView();
    await requestEnrollToken(generations.ticket());
    const token = (await standIn.api.call("GET", `/__test/enroll-token?email=${encodeURIComponent(ana.email)}`)).body
      .token;
    await standIn.inject({ path: "/api/node-enrollment/challenge", status: 503 });
    const laptop = { ...ana, storage, node: await enrollNode(generations.ticket(), token, "laptop", ana.email, "") };
    standIn.actAs(laptop);
    expect(laptop.node.trustStatus).toBe("pending");
    const request = await newRequest(laptop);
    const first = await vote(request, "approve", laptop);
    expect(first.answer.status).toBe(403);
    expect(first.answer.body.detail).toContain("non registrata");
    expect(await proveNodeKey(generations.ticket(), laptop.node.id)).toBe(true);
    const retry = await post(request, first.body, laptop);
    expect(retry.body).toMatchObject({ request_status: "approved" });
  });
});
