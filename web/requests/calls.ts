// Voice-call signalling and audio relay through the core service, and the
// dictation of a recorded voice message.
import type { CallRecord, VoiceCallOffer } from "../crypto/callKeys";
import type { SignerKeys } from "../crypto/signatureChecks";
import type { Ticket } from "../foundation/generations";
import { coreClient } from "../foundation/coreClient";
import type { AxiosResponse } from "axios";
import * as v from "valibot";
import { member } from "../foundation/http/answers";
import { id, listIn, nameText, optionalId, recordIn, recordOf, type Shape, text } from "../foundation/http/shapes";
import type { GroupMember } from "./groups";
import type { MeshPeer } from "./mesh";
import { apiPath } from "./paths";
import { cryptoVault } from "../crypto";

export type CallSession = CallRecord & {
  id: string;
  status: "ringing" | "active" | "ended";
  caller_node_id: string;
  callee_node_id: string;
};

export interface CallStart {
  call: CallSession;
  sessionKey: Uint8Array;
  fingerprint: string;
}

export interface RelayedFrame {
  seq: number;
  nonce: string;
  ciphertext: string;
  sender_node_id: string;
}

export interface CallSyncResponse {
  status: string;
  frames: RelayedFrame[];
}

// The key members of a call pass through as they came, for the crypto vault to check.
const callShape: Shape<CallSession> = v.looseObject({
  id,
  status: v.picklist(["ringing", "active", "ended"]),
  caller_node_id: id,
  callee_node_id: id,
  caller_node_name: nameText,
  callee_node_name: nameText,
  caller_email: text,
  callee_email: text,
  group_id: optionalId,
  group_name: nameText,
  answered_at: text,
  answer_signature: text,
});

const frameShape: Shape<RelayedFrame> = v.looseObject({
  seq: v.pipe(v.number(), v.finite()),
  nonce: v.string(),
  ciphertext: v.string(),
  sender_node_id: id,
});

const syncAnswer = v.looseObject({ status: v.fallback(v.string(), "") });

const keyFields = (offer: VoiceCallOffer) => ({
  kem_algorithm: offer.kem_algorithm,
  kem_ciphertext: offer.kem_ciphertext,
  wrap_nonce: offer.wrap_nonce,
  wrapped_key: offer.wrapped_key,
  caller_kem_ciphertext: offer.caller_kem_ciphertext,
  caller_wrap_nonce: offer.caller_wrap_nonce,
  caller_wrapped_key: offer.caller_wrapped_key,
});

/** The answer's call; one that is not a call record reads as no call. */
const callOf = (data: unknown) => recordIn(data, "call", callShape);

export async function fetchActiveCall(ticket: Ticket, node: string): Promise<CallSession | undefined> {
  return callOf((await coreClient.get("/api/mesh/calls/active", { params: { node_id: node }, kvTicket: ticket })).data);
}

/** A key made for a request that failed protects nothing: it is zero-filled and dropped at once. */
async function releasingKeyOnFailure<T>(sessionKey: Uint8Array, request: () => Promise<T>): Promise<T> {
  try {
    return await request();
  } catch (error) {
    cryptoVault.releaseCallKey(sessionKey);
    throw error;
  }
}

/**
 * Places the offer. A call that a lock or the end of the session overtook is hung up at once and its key wiped: this
 * node never holds a call it cannot show.
 */
async function offer(ticket: Ticket, node: string, body: object, made: VoiceCallOffer): Promise<CallStart> {
  // The offer runs to its answer even past a lock: only the answer names the call to hang up, which is done in the
  // session the call was placed in.
  const hangUpLate = (late: AxiosResponse) => {
    const call = callOf(late.data);
    if (call?.id) hangUpCall(ticket, call.id, node, true).catch(() => undefined);
  };
  const sent = { kvTicket: ticket, kvOutlivesGeneration: true };
  const answer = await releasingKeyOnFailure(made.sessionKey, () =>
    ticket.keep(coreClient.post("/api/mesh/calls/offer", body, sent), hangUpLate),
  );
  return { call: callOf(answer.data) as CallSession, sessionKey: made.sessionKey, fingerprint: made.fingerprint };
}

export async function startCall(
  ticket: Ticket,
  node: string,
  peer: Pick<MeshPeer, "node_id" | "kem_public_key">,
): Promise<CallStart> {
  const made = await ticket.keep(cryptoVault.createVoiceCallOffer(node, peer.node_id, peer.kem_public_key), (late) =>
    cryptoVault.releaseCallKey(late.sessionKey),
  );
  const body = {
    caller_node_id: node,
    callee_node_id: peer.node_id,
    ...keyFields(made),
    offer_signature: made.offer_signature,
  };
  return offer(ticket, node, body, made);
}

export async function startGroupCall(
  ticket: Ticket,
  node: string,
  group: { id: string; members: GroupMember[] },
): Promise<CallStart> {
  const made = await ticket.keep(cryptoVault.createGroupVoiceCallOffer(group.id, node, group.members), (late) =>
    cryptoVault.releaseCallKey(late.sessionKey),
  );
  const body = {
    caller_node_id: node,
    callee_node_id: `group:${group.id}`,
    group_id: group.id,
    ...keyFields(made),
    recipients: made.recipients,
    offer_signature: made.offer_signature,
  };
  return offer(ticket, node, body, made);
}

/** `signers`: the registered keys the caller is checked against (the contact list, or the group's members). */
export async function answerCall(
  ticket: Ticket,
  call: CallSession,
  node: string,
  signers: SignerKeys,
): Promise<CallStart> {
  const key = await ticket.keep(cryptoVault.deriveVoiceCallSessionKey(call, node, signers), (late) =>
    cryptoVault.releaseCallKey(late.sessionKey),
  );
  const answer = await releasingKeyOnFailure(key.sessionKey, async () => {
    const signature = await ticket.keep(cryptoVault.signVoiceCallAnswer(call.id, node));
    const body = { node_id: node, answer_signature: signature };
    return (await coreClient.post(apiPath`/api/mesh/calls/${call.id}/answer`, body, { kvTicket: ticket })).data;
  });
  return { call: callOf(answer) as CallSession, ...key };
}

/**
 * `late`: the call's offer was overtaken by a lock or a session end, and the hang-up goes out all the same, in the
 * session the call was placed in; refused, it stays refused.
 */
export async function hangUpCall(
  ticket: Ticket,
  callId: string,
  node: string,
  late = false,
): Promise<CallSession | undefined> {
  const sent = { kvTicket: ticket, kvOutlivesGeneration: late };
  return callOf((await coreClient.post(apiPath`/api/mesh/calls/${callId}/hangup`, { node_id: node }, sent)).data);
}

/** One tick: at most one frame out, every frame numbered above `afterSeq` back. */
export async function syncCall(
  ticket: Ticket,
  callId: string,
  node: string,
  afterSeq: number,
  nonce?: string,
  ciphertext?: string,
): Promise<CallSyncResponse> {
  const body: Record<string, unknown> = { node_id: node, after_seq: afterSeq };
  if (nonce && ciphertext) Object.assign(body, { nonce, ciphertext });
  const answer = (await coreClient.post(apiPath`/api/mesh/calls/${callId}/sync`, body, { kvTicket: ticket })).data;
  return { status: recordOf(syncAnswer, answer)?.status ?? "", frames: listIn(answer, "frames", frameShape) };
}

export async function dictate(ticket: Ticket, audioBase64: string, language = "it-IT"): Promise<string> {
  const body = { audio_base64: audioBase64, language };
  const answer = (await coreClient.post("/api/mesh/dictate", body, { kvTicket: ticket })).data;
  const text = member<unknown>(answer, "text");
  return typeof text === "string" ? text.trim() : "";
}
