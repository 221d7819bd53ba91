// Peer nodes with unread counts, and direct messages: strict `before` paging,
// sending, editing and deleting.
import { HttpError, objectBody, type Route } from "../http";
import { invalid, queryInteger, queryText } from "../fields";
import { type DirectMessage, fullName, type NodeEntry, recordsOf, type Records } from "../records";
import {
  applyEdit,
  directPayload,
  isDroppedFile,
  messageMetadata,
  messageType,
  payloadOut,
  wrappedRecord,
  type ContentOut,
} from "../payloads";
import type { UserAccount } from "../state";
import { listAnswer, messagePageBytes } from "../listAnswers";
import type { Table } from "../storage/table";

export const maxPageLimit = 100;
// Room for what surrounds a page's messages.
const pageFrameBytes = 256;

/** A `before` cursor as milliseconds; the service's own `created_at` texts parse exactly. */
export function beforeCursor(query: URLSearchParams): number | undefined {
  const before = query.get("before");
  if (before === null) return undefined;
  const at = Date.parse(before);
  if (Number.isNaN(at)) throw invalid("before");
  return at;
}

/** The cursor as the service's own time text, which orders as the times do; none past the year 9999. */
function beforeText(query: URLSearchParams): string | undefined {
  const at = beforeCursor(query);
  if (at === undefined) return undefined;
  const text = new Date(at).toISOString();
  return text.startsWith("+") ? undefined : text;
}

interface PagedMessage {
  id: string;
  createdAt: string;
  messageType: string;
  metadata?: Record<string, unknown>;
}

/**
 * A page of messages: the newest `limit` older than the cursor, read from the database alone, oldest first, and
 * whether older ones remain. A page stops where the next message would pass the client's cap for a page (older
 * ones then remain); the newest always goes in, without its content when that alone is too large.
 */
export function messagePage<T extends PagedMessage>(
  query: URLSearchParams,
  table: Table<T>,
  condition: string,
  params: unknown[],
  out: (message: T, content: ContentOut) => Record<string, unknown>,
) {
  const limit = queryInteger(query, "limit", 10, 1, maxPageLimit);
  const content = pageContent(query);
  const newest = table.newest(limit, beforeText(query), condition, ...params);
  const kept: { message: T; entry: Record<string, unknown> }[] = [];
  let used = pageFrameBytes;
  for (const message of newest.records) {
    const leftOut = content === "page-without-files" && isDroppedFile(message.messageType, message.metadata);
    const contentBytes = leftOut ? 0 : (table.contentSize(message.id, "ciphertext") ?? 0);
    const fits = used + contentBytes <= messagePageBytes;
    if (!fits && kept.length > 0) break;
    const entry = out(message, fits ? content : "none");
    const bytes = Buffer.byteLength(JSON.stringify(entry)) + 1;
    if (used + bytes > messagePageBytes && kept.length > 0) break;
    used += bytes;
    kept.push({ message, entry });
  }
  kept.reverse();
  return {
    page: kept.map(({ message }) => message),
    entries: kept.map(({ entry }) => entry),
    hasMore: newest.more || newest.records.length > kept.length,
  };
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
      const peers = records.visibleNodes(user).filter((node) => node.id !== me);
      return { body: listAnswer("peers", peers, (node) => peerOut(records, node, me), query) };
    },
  },
  {
    method: "GET",
    path: "/api/mesh/messages",
    auth: true,
    answer: "page",
    handle: ({ state, user, query }) => {
      const records = recordsOf(state);
      const node = records.ownNode(user, queryText(query, "node_id"));
      const peer = records.reachableNode(user, queryText(query, "peer_node_id"), "peer_node_id");
      const { page, entries, hasMore } = messagePage(
        query,
        records.messages,
        conversation,
        [node.id, peer.id, peer.id, node.id],
        (message, content) => directMessageOut(records, message, content),
      );
      for (const message of page) {
        if (message.recipientNodeId !== node.id || message.readByRecipient) continue;
        message.readByRecipient = true;
        records.messages.set(message.id, message);
      }
      return { body: { messages: entries, has_more: hasMore } };
    },
  },
  {
    method: "GET",
    path: "/api/mesh/messages/:id",
    auth: true,
    answer: "large",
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
    answer: "large",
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
    answer: "large",
    // An edit carries a whole new text, as large as a sent one.
    body: "large-json",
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
