import { generations } from "../foundation/generations";
import { describe, expect, it, vi } from "vitest";
import { fetchPendingQuorum, type QuorumDecision, type QuorumHttp, type QuorumRequest } from "../requests/quorum";
import { signQuorumVote } from "./quorumRequests";
import { corruptTranscriptText, foreignRequestText } from "./voteTranscript";

const transcript = (
  request: string,
  node: string,
  decision: string,
  head = "KESTRAWARD-PQC-NODE-VOTE-V1",
  action = "action=ab12",
) => `${head}|request=${request}|${action}|nonce=99|node=${node}|decision=${decision}`;

const request = (fields: Partial<QuorumRequest> = {}): QuorumRequest => ({
  request_id: "req-1",
  node_id: "node-1",
  policy_name: "Wire transfer",
  action_sha256: "ab12",
  canonical_approve_transcript: transcript("req-1", "node-1", "approve"),
  canonical_reject_transcript: transcript("req-1", "node-1", "reject"),
  ...fields,
});

const refusal = (detail: string) => Object.assign(new Error("refused"), { response: { data: { detail } } });

function signingWith(answers: (() => Promise<unknown>)[]) {
  const posts: { path: string; body: Record<string, unknown> }[] = [];
  const http: QuorumHttp = {
    get: vi.fn(),
    post: (path, body) => {
      posts.push({ path, body: body as Record<string, unknown> });
      const next = answers.shift() ?? (() => Promise.reject(new Error("no more answers")));
      return next().then((data) => ({ data }));
    },
  };
  const sign = vi.fn<(text: string) => Promise<string>>(async () => "c2lnbmF0dXJl");
  const proveNodeKey = vi.fn(async () => true);
  return { signing: { http, sign, proveNodeKey }, posts, sign, proveNodeKey };
}

describe("the transcript's fixed parts", () => {
  const field = (decision: QuorumDecision) =>
    decision === "approve" ? "canonical_approve_transcript" : "canonical_reject_transcript";
  it.each<[string, QuorumDecision, string | undefined]>([
    ["names another request", "approve", transcript("req-2", "node-1", "approve")],
    ["names a request that merely starts alike", "approve", transcript("req-10", "node-1", "approve")],
    ["names another node", "approve", transcript("req-1", "node-2", "approve")],
    ["carries the other decision", "reject", transcript("req-1", "node-1", "approve")],
    ["has another prefix", "approve", transcript("req-1", "node-1", "approve", "KV-MESH")],
    ["is missing", "reject", undefined],
    [
      "names another action than the one shown",
      "approve",
      transcript("req-1", "node-1", "approve", undefined, "action=cd34"),
    ],
    ["names no action", "approve", transcript("req-1", "node-1", "approve", undefined, "nonce=1")],
    [
      "names a second action beside the one shown",
      "approve",
      transcript("req-1", "node-1", "approve", undefined, "action=ab12|action=cd34"),
    ],
    ["names a second node", "reject", transcript("req-1", "node-1|node=node-2", "reject")],
  ])("a transcript that %s is refused before anything is signed or sent", async (_name, decision, text) => {
    const { signing, posts, sign } = signingWith([]);
    const vote = signQuorumVote(
      generations.ticket(),
      signing,
      "node-1",
      request({ [field(decision)]: text }),
      decision,
      true,
    );
    await expect(vote).rejects.toThrow(corruptTranscriptText);
    expect(sign).not.toHaveBeenCalled();
    expect(posts).toEqual([]);
  });

  it("a request for another node is refused before anything is signed or sent", async () => {
    const { signing, posts, sign } = signingWith([]);
    const foreign = request({
      node_id: "node-2",
      canonical_approve_transcript: transcript("req-1", "node-2", "approve"),
    });
    await expect(signQuorumVote(generations.ticket(), signing, "node-1", foreign, "approve", true)).rejects.toThrow(
      foreignRequestText,
    );
    expect(sign).not.toHaveBeenCalled();
    expect(posts).toEqual([]);
  });

  it("signs the transcript of the pressed decision as it stands and posts it under the encoded id", async () => {
    const { signing, posts, sign } = signingWith([async () => ({ request_status: "pending" })]);
    const odd = request({
      request_id: "a b%c",
      canonical_reject_transcript: transcript("a b%c", "node-1", "reject"),
    });
    expect(await signQuorumVote(generations.ticket(), signing, "node-1", odd, "reject", false)).toEqual({
      request_status: "pending",
    });
    expect(sign).toHaveBeenCalledWith(transcript("a b%c", "node-1", "reject"));
    expect(posts).toEqual([
      {
        path: "/api/quorum/requests/a%20b%25c/sign-node",
        body: { node_id: "node-1", decision: "reject", ml_dsa_65_signature: "c2lnbmF0dXJl", biometric_verified: false },
      },
    ]);
  });
});

describe("a vote refused for the node's key", () => {
  it.each([
    ["non registrata", [refusal("Chiave del nodo non registrata"), { ok: 2 }], 2, 1, { ok: 2 }],
    ["non valida", [refusal("Firma non valida"), { ok: 2 }], 2, 1, { ok: 2 }],
    ["twice", [refusal("Firma non valida"), refusal("Firma non valida")], 2, 1, "refused"],
    ["for another reason", [refusal("Voto già registrato."), { ok: 2 }], 1, 0, "refused"],
  ])("%s: sent %i times, proved %i times", async (_name, replies, sends, proofs, outcome) => {
    const answers = replies.map(
      (reply) => () => (reply instanceof Error ? Promise.reject(reply) : Promise.resolve(reply)),
    );
    const { signing, posts, sign, proveNodeKey } = signingWith(answers);
    const vote = signQuorumVote(generations.ticket(), signing, "node-1", request(), "approve", true);
    if (typeof outcome === "string") await expect(vote).rejects.toThrow(outcome);
    else expect(await vote).toEqual(outcome);
    expect(posts).toHaveLength(sends);
    expect(proveNodeKey).toHaveBeenCalledTimes(proofs);
    expect(sign).toHaveBeenCalledTimes(1);
    expect(new Set(posts.map((post) => post.body.ml_dsa_65_signature)).size).toBe(1);
  });
});

describe("fetchPendingQuorum", () => {
  it.each([
    [{ pending_requests: [request()] }, [request()]],
    [{ pending_requests: "none" }, []],
    [null, []],
    [{ pending_requests: [{ node_id: "node-1" }, "x", null, request()] }, [request()]],
    [{ pending_requests: [{ request_id: 7, node_id: 3 }] }, [{ request_id: "7", node_id: "3" }]],
    [
      { pending_requests: [request({ approvals_count: "2" as never, policy_name: {} as never })] },
      [request({ approvals_count: undefined, policy_name: undefined })],
    ],
  ])("reads %j", async (answer, expected) => {
    const get = vi.fn(async () => ({ data: answer }));
    expect(await fetchPendingQuorum(generations.ticket(), { get, post: vi.fn() }, "n 1")).toEqual(expected);
    expect(get).toHaveBeenCalledWith("/api/quorum/my-pending", {
      params: { node_id: "n 1" },
      kvTicket: expect.anything(),
    });
  });
});

describe("a vote's answer", () => {
  it.each([
    [
      { request_status: "approved", approvals_count: 2, required_approvals: 3 },
      { request_status: "approved", approvals_count: 2, required_approvals: 3 },
    ],
    [
      { request_status: 1, approvals_count: "2" },
      { request_status: undefined, approvals_count: undefined },
    ],
    [null, {}],
    ["ok", {}],
  ])("reads %j as its typed form", async (answer, expected) => {
    const { signing } = signingWith([async () => answer]);
    expect(await signQuorumVote(generations.ticket(), signing, "node-1", request(), "approve", true)).toEqual(expected);
  });
});
