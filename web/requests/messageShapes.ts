// Peers, groups and messages in their typed form. The payload members of a message (keys, nonces,
// ciphertext, signature) pass through as they came: the crypto vault checks them and counts a
// message it cannot open as undecryptable.
import * as v from "valibot";
import type { GroupMember, GroupMessage, MeshGroup } from "./groups";
import type { MeshMessage, MeshPeer } from "./mesh";
import type { ReceivedMetadata } from "./messagePayloads";
import {
  count,
  flag,
  id,
  listOf,
  nameText,
  number,
  oneOf,
  optionalRecord,
  type Shape,
  text,
} from "../foundation/http/shapes";

// Without its sender, group or key a record still shows; any use of the missing value fails clearly.
const requiredId = v.fallback(id, "");
const keyText = v.fallback(v.string(), "");

const metadataShape: Shape<ReceivedMetadata> = v.looseObject({
  filename: nameText,
  mime_type: text,
  size: number,
  is_voice: v.fallback(v.optional(v.literal(true)), undefined),
  duration_sec: number,
  waveform: v.fallback(v.optional(v.array(v.pipe(v.number(), v.finite()))), undefined),
  edited: flag,
});

const messageFields = {
  id,
  sender_node_id: requiredId,
  sender_node_name: nameText,
  sender_kv_public_key: text,
  created_at: v.fallback(v.string(), ""),
  // a type the client does not know is read as a text message, which then does not decrypt
  message_type: v.fallback(v.picklist(["chat", "kestrasend"]), "chat"),
  metadata: optionalRecord(metadataShape),
};

export const meshMessageShape: Shape<MeshMessage> = v.looseObject({ ...messageFields, recipient_node_id: text });

export const groupMessageShape: Shape<GroupMessage> = v.looseObject({ ...messageFields, group_id: requiredId });

export const meshPeerShape: Shape<MeshPeer> = v.looseObject({
  node_id: id,
  name: nameText,
  kem_public_key: keyText,
  kv_public_key: text,
  owner_email: nameText,
  owner_nickname: nameText,
  owner_name: nameText,
  os_name: text,
  node_type: text,
  runtime_status: text,
  trust_status: text,
  last_seen_at: text,
  last_message_at: text,
  last_message_type: oneOf(["chat", "kestrasend", "voice"]),
  unread_count: count,
  tunnel_ip: text,
});

const groupMemberShape: Shape<GroupMember> = v.looseObject({
  node_id: id,
  name: nameText,
  kem_public_key: keyText,
  kv_public_key: text,
  runtime_status: text,
  owner_email: nameText,
});

export const meshGroupShape: Shape<MeshGroup> = v.looseObject({
  id,
  name: nameText,
  creator_node_id: requiredId,
  members: listOf(groupMemberShape),
  unread_count: count,
  last_message_at: text,
});
