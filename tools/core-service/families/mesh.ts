// Peer nodes with unread counts, and direct messages: strict `before` paging,
// sending, editing and deleting.
import { HttpError, objectBody, type Route } from "../http";
import { invalid, queryInteger, queryText } from "../fields";
import { type DirectMessage, fullName, type NodeEntry, recordsOf, type Records } from "../records";
import {
  applyEdit,
  directPayload,
  messageMetadata,
  messageType,
  payloadOut,
  wrappedRecord,
  type ContentOut,
} from "../payloads";
import type { UserAccount } from "../state";

export const maxPageLimit = 100;

/** A `before` cursor as milliseconds; the service's own `created_at` texts parse exactly. */
export function beforeCursor(query: URLSearchParams): number | undefined {
  const before = query.get("before");
  if (before === null) return undefined;
  const at = Date.parse(before);
  if (Number.isNaN(at)) throw invalid("before");
  return at;
}

/** The newest `limit` entries older than the cursor, oldest first, and whether older ones remain. */
export function pageOf<T extends { createdAt: string }>(entries: T[], query: URLSearchParams) {
  const limit = queryInteger(query, "limit", 10, 1, maxPageLimit);
  const before = beforeCursor(query);
  const older = before === undefined ? entries : entries.filter((entry) => Date.parse(entry.createdAt) < before);
  const page = older.slice(Math.max(0, older.length - limit));
  return { page, hasMore: older.length > page.length };
}

/** A page's messages carry their KestraSend files unless the page asks to leave them out. */
export function pageContent(query: URLSearchParams): ContentOut {
  return query.get("omit_drop_ciphertext") === "true" ? "page-without-files" : "page";
}

function directMessageOut(records: Records, message: DirectMessage, content: ContentOut) {
  const sender = records.nodes.get(message.senderNodeId);
  const out: Record<string, unknown> = {
    id: message.id,
    sender_node_id: message.senderNodeId,
    sender_node_name: sender?.name ?? "",
    recipient_node_id: message.recipientNodeId,
    recipient_node_name: records.nodes.get(message.recipientNodeId)?.name ?? "",
    created_at: message.createdAt,
    message_type: message.messageType,
    metadata: message.metadata ?? {},
    ...payloadOut(records, records.messages, message, content),
    sender_kv_public_key: sender?.kvPublicKey ?? "",
  };
  return out;
}

const conversation = "(sender_node_id = ? AND recipient_node_id = ?) OR (sender_node_id = ? AND recipient_node_id = ?)";

function between(records: Records, a: string, b: string): DirectMessage[] {
  return records.messages.where(conversation, a, b, b, a);
}

function peerOut(records: Records, node: NodeEntry, me: string | undefined) {
  const owner = records.owner(node);
  const last = me ? records.messages.last(conversation, me, node.id, node.id, me) : undefined;
  const unread = me
    ? records.messages.count("sender_node_id = ? AND recipient_node_id = ? AND read_by_recipient = 0", node.id, me)
    : 0;
  const lastType = last && (last.metadata?.is_voice === true ? "voice" : last.messageType);
  return {
    node_id: node.id,
    name: node.name,
    hostname: node.hostname,
    kem_algorithm: "ML-KEM-768",
    kem_public_key: node.kemPublicKey,
    kv_algorithm: "ML-DSA-65",
    kv_public_key: node.kvPublicKey,
    owner_email: owner?.email ?? "",
    owner_nickname: owner?.nickname ?? "",
    owner_name: fullName(owner),
    os_name: node.osName,
    node_type: "desktop",
    runtime_status: records.isOnline(node) ? "online" : "offline",
    trust_status: node.trustStatus,
    last_seen_at: new Date(node.lastSeenAt).toISOString(),
    last_message_at: last?.createdAt ?? null,
    last_message_type: lastType ?? null,
    unread_count: unread,
    tunnel_ip: node.tunnelIp,
  };
}

/** A message this node sent or received; any other is unknown to it. */
function messageFor(records: Records, user: UserAccount, id: string, nodeId: unknown): DirectMessage {
  const node = records.ownNode(user, nodeId);
  const message = records.messages.get(id);
  if (!message || (message.senderNodeId !== node.id && message.recipientNodeId !== node.id)) {
    throw new HttpError(404, "Messaggio non trovato.");
  }
  return message;
}

export const meshRoutes: Route[] = [
  {
    method: "GET",
    path: "/api/mesh/peers",
    auth: true,
    handle: ({ state, user, query }) => {
      const records = recordsOf(state);
      const me = query.get("my_node_id") ?? undefined;
      if (me !== undefined) records.ownNode(user, me, "my_node_id");
      const peers = records
        .visibleNodes(user)
        .filter((node) => node.id !== me)
        .map((node) => peerOut(records, node, me));
      return { body: { peers } };
    },
  },
  {
    method: "GET",
    path: "/api/mesh/messages",
    auth: true,
    handle: ({ state, user, query }) => {
      const records = recordsOf(state);
      const node = records.ownNode(user, queryText(query, "node_id"));
      const peer = records.reachableNode(user, queryText(query, "peer_node_id"), "peer_node_id");
      const { page, hasMore } = pageOf(between(records, node.id, peer.id), query);
      for (const message of page) {
        if (message.recipientNodeId !== node.id || message.readByRecipient) continue;
        message.readByRecipient = true;
        records.messages.set(message.id, message);
      }
      const messages = page.map((message) => directMessageOut(records, message, pageContent(query)));
      return { body: { messages, has_more: hasMore } };
    },
  },
  {
    method: "GET",
    path: "/api/mesh/messages/:id",
    auth: true,
    handle: ({ state, user, params, query }) => {
      const records = recordsOf(state);
      const message = messageFor(records, user, params.id, query.get("node_id"));
      return { body: wrappedRecord("message", directMessageOut(records, message, "whole")) };
    },
  },
  {
    method: "POST",
    path: "/api/mesh/send",
    auth: true,
    body: "large-json",
    handle: ({ state, user, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const sender = records.ownNode(user, fields.sender_node_id, "sender_node_id");
      const recipient = records.reachableNode(user, fields.recipient_node_id, "recipient_node_id");
      if (recipient.id === sender.id) throw new HttpError(400, "Mittente e destinatario coincidono.");
      const type = messageType(fields);
      const message: DirectMessage = {
        id: records.newId(),
        senderNodeId: sender.id,
        recipientNodeId: recipient.id,
        createdAt: records.nextTime(),
        messageType: type,
        metadata: messageMetadata(fields, type),
        payload: directPayload(fields),
        readByRecipient: false,
      };
      records.messages.set(message.id, message);
      return { status: 201, body: { message: directMessageOut(records, message, "page-without-files") } };
    },
  },
  {
    method: "PUT",
    path: "/api/mesh/messages/:id",
    auth: true,
    handle: ({ state, user, params, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const message = messageFor(records, user, params.id, fields.node_id);
      applyEdit(message, fields, String(fields.node_id), directPayload, records.nextTime());
      message.readByRecipient = false;
      records.messages.set(message.id, message);
      return { body: { message: directMessageOut(records, message, "whole") } };
    },
  },
  {
    method: "DELETE",
    path: "/api/mesh/messages/:id",
    auth: true,
    handle: ({ state, user, params, query }) => {
      const records = recordsOf(state);
      const message = messageFor(records, user, params.id, query.get("node_id"));
      if (message.senderNodeId !== query.get("node_id")) {
        throw new HttpError(403, "Solo il mittente può eliminare il messaggio.");
      }
      records.messages.delete(message.id);
      return { body: { deleted: true, id: message.id } };
    },
  },
];
