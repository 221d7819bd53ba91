// Voice calls relayed through the service (offer, answer, hang-up, frames
// numbered by `seq`) and the dictation of a recorded voice message.
import { HttpError, objectBody, requiredInteger, requiredText, type Route } from "../http";
import { base64Text, invalid, plainObject, queryText } from "../fields";
import type { CallEntry, Frame } from "../callBook";
import { ordinaryAnswerBytes } from "../listAnswers";
import { type NodeEntry, recordsOf, type Records } from "../records";
import type { UserAccount } from "../state";
import { transcribe } from "../dictation";

const maxFrameBase64 = 256 * 1024;
const signatureBytes = 3309;
// A frame's fields beside its ciphertext, and the answer around the frames.
const frameRoom = 256;

function keyFields(fields: Record<string, unknown>) {
  if (fields.kem_algorithm !== "ML-KEM-768") throw invalid("kem_algorithm");
  return {
    kem_algorithm: "ML-KEM-768",
    kem_ciphertext: base64Text(fields, "kem_ciphertext", 1088),
    wrap_nonce: base64Text(fields, "wrap_nonce", 12),
    wrapped_key: base64Text(fields, "wrapped_key", 48),
  };
}

function callerCopy(fields: Record<string, unknown>) {
  return {
    caller_kem_ciphertext: base64Text(fields, "caller_kem_ciphertext", 1088),
    caller_wrap_nonce: base64Text(fields, "caller_wrap_nonce", 12),
    caller_wrapped_key: base64Text(fields, "caller_wrapped_key", 48),
  };
}

function groupRecipients(fields: Record<string, unknown>, members: string[]) {
  if (!Array.isArray(fields.recipients)) throw invalid("recipients");
  const recipients = fields.recipients.map((entry) => {
    if (!plainObject(entry)) throw invalid("recipients");
    const nodeId = entry.node_id ?? entry.recipient_node_id;
    if (typeof nodeId !== "string" || !members.includes(nodeId)) throw invalid("recipients");
    return { node_id: nodeId, recipient_node_id: nodeId, ...keyFields(entry) };
  });
  const covered = new Set(recipients.map((entry) => entry.node_id));
  if (covered.size !== recipients.length || members.some((id) => !covered.has(id))) throw invalid("recipients");
  return recipients;
}

function participants(records: Records, call: CallEntry): string[] {
  if (!call.groupId) return [call.callerNodeId, call.calleeNodeId];
  return records.groups.get(call.groupId)?.memberNodeIds ?? [call.callerNodeId];
}

/**
 * A member that never answered a group call hangs up only for itself: the call goes on for the others until every
 * member but the caller has declined it.
 */
function declinesGroupCall(records: Records, call: CallEntry, nodeId: string): boolean {
  if (!call.groupId || call.status === "ended") return false;
  if (nodeId === call.callerNodeId || call.answeredBy.includes(nodeId)) return false;
  const declined = new Set([...(call.declinedBy ?? []), nodeId]);
  call.declinedBy = [...declined];
  const others = participants(records, call).filter((id) => id !== call.callerNodeId);
  return others.some((id) => !declined.has(id));
}

function callOut(records: Records, call: CallEntry) {
  const caller = records.nodes.get(call.callerNodeId);
  const group = call.groupId ? records.groups.get(call.groupId) : undefined;
  const callee = call.groupId ? undefined : records.nodes.get(call.calleeNodeId);
  return {
    id: call.id,
    status: call.status,
    caller_node_id: call.callerNodeId,
    callee_node_id: call.calleeNodeId,
    caller_node_name: caller?.name ?? "",
    callee_node_name: group?.name ?? callee?.name ?? "",
    caller_email: caller ? (records.owner(caller)?.email ?? "") : "",
    callee_email: callee ? (records.owner(callee)?.email ?? "") : "",
    ...(call.groupId ? { group_id: call.groupId, group_name: group?.name ?? "" } : {}),
    created_at: call.createdAt,
    answered_at: call.answeredAt ?? null,
    ended_at: call.endedAt ?? null,
    ...call.offer,
    answer_signature: call.answerSignature ?? null,
    caller_kv_public_key: caller?.kvPublicKey ?? "",
    ...(callee ? { callee_kv_public_key: callee.kvPublicKey } : {}),
  };
}

/** The call and the acting node, which must take part in it; other calls are unknown to it. */
function participation(records: Records, user: UserAccount, callId: string, nodeId: unknown) {
  const node = records.ownNode(user, nodeId);
  const call = records.calls.get(callId);
  if (!call || !participants(records, call).includes(node.id)) throw new HttpError(404, "Chiamata non trovata.");
  return { node, call };
}

function calleeOf(records: Records, user: UserAccount, fields: Record<string, unknown>, caller: NodeEntry) {
  const callee = requiredText(fields, "callee_node_id");
  if (!callee.startsWith("group:")) {
    if (fields.group_id !== undefined || fields.recipients !== undefined) throw invalid("group_id");
    const node = records.reachableNode(user, callee, "callee_node_id");
    if (node.id === caller.id) throw new HttpError(400, "Non puoi chiamare questo stesso nodo.");
    return { calleeNodeId: node.id, offer: {} };
  }
  const groupId = requiredText(fields, "group_id");
  const group = records.groups.get(groupId);
  if (callee !== `group:${groupId}`) throw invalid("callee_node_id");
  if (!group || !group.memberNodeIds.includes(caller.id)) throw new HttpError(404, "Gruppo non trovato.");
  const members = group.memberNodeIds.filter((id) => records.node(id));
  return { calleeNodeId: callee, groupId, offer: { recipients: groupRecipients(fields, members) } };
}

export const callRoutes: Route[] = [
  {
    method: "GET",
    path: "/api/mesh/calls/active",
    auth: true,
    handle: ({ state, user, query }) => {
      const records = recordsOf(state);
      const node = records.ownNode(user, queryText(query, "node_id"));
      const live = records.calls.values().filter((call) => {
        const declined = call.declinedBy?.includes(node.id) ?? false;
        return call.status !== "ended" && !declined && participants(records, call).includes(node.id);
      });
      const call = live.at(-1);
      return { body: { call: call ? callOut(records, call) : null } };
    },
  },
  {
    method: "POST",
    path: "/api/mesh/calls/offer",
    auth: true,
    handle: ({ state, user, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const caller = records.ownNode(user, fields.caller_node_id, "caller_node_id");
      const { calleeNodeId, groupId, offer } = calleeOf(records, user, fields, caller);
      const call: CallEntry = {
        id: records.newId(),
        status: "ringing",
        callerNodeId: caller.id,
        calleeNodeId,
        groupId,
        offer: {
          ...keyFields(fields),
          ...callerCopy(fields),
          ...offer,
          offer_signature: base64Text(fields, "offer_signature", signatureBytes),
        },
        answeredBy: [],
        createdAt: records.nextTime(),
        frames: [],
        nextSeq: 1,
      };
      records.calls.ring(call);
      return { status: 201, body: { call: callOut(records, call) } };
    },
  },
  {
    method: "POST",
    path: "/api/mesh/calls/:id/answer",
    auth: true,
    handle: ({ state, user, params, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const { node, call } = participation(records, user, params.id, fields.node_id);
      const signature = base64Text(fields, "answer_signature", signatureBytes);
      if (node.id === call.callerNodeId) throw new HttpError(403, "Chi chiama non può rispondere.");
      const joinable = call.status === "ringing" || (call.groupId !== undefined && call.status === "active");
      if (!joinable) throw new HttpError(409, "La chiamata non è più in attesa di risposta.");
      const callerNode = records.node(call.callerNodeId);
      if (!callerNode) throw new HttpError(404, "Chiamata non trovata.");
      records.calls.join(
        call,
        { nodeId: node.id, accountId: user.id },
        { nodeId: callerNode.id, accountId: callerNode.ownerId },
      );
      call.status = "active";
      call.answeredAt ??= records.nextTime();
      call.answerSignature = signature;
      call.answeredBy.push(node.id);
      records.calls.heard(call);
      return { body: { call: callOut(records, call) } };
    },
  },
  {
    method: "POST",
    path: "/api/mesh/calls/:id/hangup",
    auth: true,
    handle: ({ state, user, params, body }) => {
      const records = recordsOf(state);
      const { node, call } = participation(records, user, params.id, objectBody(body).node_id);
      if (declinesGroupCall(records, call, node.id)) return { body: { call: callOut(records, call) } };
      if (call.status !== "ended") records.calls.end(call, records.nextTime());
      return { body: { call: callOut(records, call) } };
    },
  },
  {
    method: "POST",
    path: "/api/mesh/calls/:id/sync",
    auth: true,
    handle: ({ state, user, params, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const { node, call } = participation(records, user, params.id, fields.node_id);
      const afterSeq = requiredInteger(fields, "after_seq");
      if (afterSeq < 0) throw invalid("after_seq");
      const carriesFrame = fields.nonce !== undefined || fields.ciphertext !== undefined;
      const frame = carriesFrame
        ? { nonce: base64Text(fields, "nonce", 12), ciphertext: base64Text(fields, "ciphertext") }
        : undefined;
      if (frame && frame.ciphertext.length > maxFrameBase64) throw invalid("ciphertext");
      if (call.status !== "active") return { body: { status: call.status, frames: [] } };
      records.calls.heard(call);
      if (frame) {
        records.calls.keepFrame(call, { seq: call.nextSeq, ...frame, sender_node_id: node.id });
        call.nextSeq += 1;
      }
      // The frames that fit in an ordinary answer, oldest first; the next sync fetches the rest.
      const frames: Frame[] = [];
      let size = 0;
      for (const kept of call.frames) {
        if (kept.seq <= afterSeq || kept.sender_node_id === node.id) continue;
        size += kept.ciphertext.length + frameRoom;
        if (size > ordinaryAnswerBytes && frames.length > 0) break;
        frames.push(kept);
      }
      return { body: { status: call.status, frames } };
    },
  },
  {
    method: "POST",
    path: "/api/mesh/dictate",
    auth: true,
    body: "audio-json",
    handle: ({ body }) => {
      const fields = objectBody(body);
      const language = requiredText(fields, "language");
      const audio = base64Text(fields, "audio_base64");
      const result = transcribe(Buffer.from(audio, "base64"), language);
      if ("error" in result) return { status: 400, body: { detail: result.error, error: result.error } };
      return { body: { text: result.text, language } };
    },
  },
];
