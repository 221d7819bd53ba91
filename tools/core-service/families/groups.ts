// Groups of nodes and their messages: creating, deleting or leaving a group,
// pages, sending, editing and deleting.
import { HttpError, objectBody, requiredText, type Route } from "../http";
import { boundedText, invalid, queryText } from "../fields";
import { type Group, type GroupMessageEntry, type NodeEntry, recordsOf, type Records } from "../records";
import {
  applyEdit,
  groupPayload,
  messageMetadata,
  messageType,
  payloadOut,
  wrappedRecord,
  type ContentOut,
} from "../payloads";
import type { UserAccount } from "../state";
import { messagePage } from "./mesh";
import { listAnswer } from "../listAnswers";

const maxGroupNameLength = 80;
// Far beyond what one person sets up or is added to (a benchmark's 5,000 groups fit), and a group the size of a
// large department: each bound keeps the work of one request and the size of one answer entry bounded.
export const maxGroupsPerAccount = 5000;
export const maxGroupsPerNode = 5000;
export const maxGroupMembers = 256;

function memberOut(records: Records, node: NodeEntry) {
  return {
    node_id: node.id,
    name: node.name,
    kem_public_key: node.kemPublicKey,
    kv_public_key: node.kvPublicKey,
    runtime_status: records.isOnline(node) ? "online" : "offline",
    owner_email: records.owner(node)?.email ?? "",
  };
}

function liveMembers(records: Records, group: Group): NodeEntry[] {
  return group.memberNodeIds.map((id) => records.node(id)).filter((node): node is NodeEntry => node !== undefined);
}

function groupOut(records: Records, group: Group, nodeId: string) {
  const unread = records.groupMessages.count(
    "group_id = ? AND sender_node_id != ? AND CASE WHEN json_valid(read_by) " +
      "THEN NOT EXISTS (SELECT 1 FROM json_each(read_by) WHERE value = ?) ELSE 0 END",
    group.id,
    nodeId,
    nodeId,
  );
  return {
    id: group.id,
    name: group.name,
    creator_node_id: group.creatorNodeId,
    members: liveMembers(records, group).map((node) => memberOut(records, node)),
    unread_count: unread,
    last_message_at: records.groupMessages.last("group_id = ?", group.id)?.createdAt ?? null,
    created_at: group.createdAt,
  };
}

function groupMessageOut(records: Records, message: GroupMessageEntry, content: ContentOut) {
  const sender = records.nodes.get(message.senderNodeId);
  const out: Record<string, unknown> = {
    id: message.id,
    group_id: message.groupId,
    sender_node_id: message.senderNodeId,
    sender_node_name: sender?.name ?? "",
    created_at: message.createdAt,
    message_type: message.messageType,
    metadata: message.metadata ?? {},
    ...payloadOut(records, records.groupMessages, message, content),
    sender_kv_public_key: sender?.kvPublicKey ?? "",
  };
  return out;
}

function tooManyMembers(): HttpError {
  return new HttpError(400, `Troppi membri: un gruppo ha al massimo ${maxGroupMembers} nodi.`);
}

/** The group and the acting node, which must be one of its members; other groups are unknown to it. */
function membership(records: Records, user: UserAccount, groupId: string, nodeId: unknown) {
  const node = records.ownNode(user, nodeId);
  const group = records.groups.get(groupId);
  if (!group || !group.memberNodeIds.includes(node.id)) throw new HttpError(404, "Gruppo non trovato.");
  return { node, group };
}

function messageOf(records: Records, groupId: string, messageId: string): GroupMessageEntry {
  const message = records.groupMessages.get(messageId);
  if (!message || message.groupId !== groupId) throw new HttpError(404, "Messaggio non trovato.");
  return message;
}

export const groupRoutes: Route[] = [
  {
    method: "GET",
    path: "/api/mesh/groups",
    auth: true,
    handle: ({ state, user, query }) => {
      const records = recordsOf(state);
      const node = records.ownNode(user, queryText(query, "node_id"));
      const groups = records.groupsOf(node.id);
      return { body: listAnswer("groups", groups, (group) => groupOut(records, group, node.id), query) };
    },
  },
  {
    method: "POST",
    path: "/api/mesh/groups",
    auth: true,
    handle: ({ state, user, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const name = boundedText(requiredText(fields, "name").trim(), "name", maxGroupNameLength);
      const creator = records.ownNode(user, fields.creator_node_id, "creator_node_id");
      if (!Array.isArray(fields.member_node_ids) || fields.member_node_ids.length === 0) {
        throw invalid("member_node_ids");
      }
      if (fields.member_node_ids.length > maxGroupMembers) throw tooManyMembers();
      const members = fields.member_node_ids.map((id) => records.reachableNode(user, id, "member_node_ids").id);
      const memberNodeIds = [...new Set([creator.id, ...members])];
      if (memberNodeIds.length > maxGroupMembers) throw tooManyMembers();
      const created = records.groups.count("creator_node_id IN (SELECT key FROM nodes WHERE owner_id = ?)", user.id);
      if (created >= maxGroupsPerAccount) {
        throw new HttpError(409, `Limite raggiunto: un account crea al massimo ${maxGroupsPerAccount} gruppi.`);
      }
      for (const nodeId of memberNodeIds) {
        if (records.groupMembers.count("node_id = ?", nodeId) < maxGroupsPerNode) continue;
        throw new HttpError(
          409,
          `Limite raggiunto: il nodo ${nodeId} fa già parte di ${maxGroupsPerNode} gruppi, il massimo.`,
        );
      }
      const group: Group = {
        id: records.newId(),
        name,
        creatorNodeId: creator.id,
        memberNodeIds,
        createdAt: records.nextTime(),
      };
      records.saveGroup(group);
      return { status: 201, body: { group: groupOut(records, group, creator.id) } };
    },
  },
  {
    method: "DELETE",
    path: "/api/mesh/groups/:id",
    auth: true,
    handle: ({ state, user, params, query }) => {
      const records = recordsOf(state);
      const { node, group } = membership(records, user, params.id, query.get("node_id"));
      if (group.creatorNodeId === node.id) {
        records.deleteGroup(group.id);
        return { body: { id: group.id, deleted: true } };
      }
      group.memberNodeIds = group.memberNodeIds.filter((id) => id !== node.id);
      records.saveGroup(group);
      return { body: { id: group.id, left: true } };
    },
  },
  {
    method: "GET",
    path: "/api/mesh/groups/:id/messages",
    auth: true,
    answer: "page",
    handle: ({ state, user, params, query }) => {
      const records = recordsOf(state);
      const { node, group } = membership(records, user, params.id, query.get("node_id"));
      const { page, entries, hasMore } = messagePage(
        query,
        records.groupMessages,
        "group_id = ?",
        [group.id],
        (message, content) => groupMessageOut(records, message, content),
      );
      for (const message of page) {
        if (message.readBy.has(node.id)) continue;
        message.readBy.add(node.id);
        records.groupMessages.set(message.id, message);
      }
      return { body: { messages: entries, has_more: hasMore } };
    },
  },
  {
    method: "GET",
    path: "/api/mesh/groups/:id/messages/:messageId",
    auth: true,
    answer: "large",
    handle: ({ state, user, params, query }) => {
      const records = recordsOf(state);
      const { group } = membership(records, user, params.id, query.get("node_id"));
      const message = messageOf(records, group.id, params.messageId);
      return { body: wrappedRecord("message", groupMessageOut(records, message, "whole")) };
    },
  },
  {
    method: "POST",
    path: "/api/mesh/groups/:id/send",
    auth: true,
    answer: "large",
    body: "large-json",
    handle: ({ state, user, params, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const { node, group } = membership(records, user, params.id, fields.sender_node_id);
      const type = messageType(fields);
      const metadata = messageMetadata(fields, type);
      const payload = groupPayload(
        fields,
        liveMembers(records, group).map((member) => member.id),
      );
      const message: GroupMessageEntry = {
        id: records.newId(),
        groupId: group.id,
        senderNodeId: node.id,
        createdAt: records.nextTime(),
        messageType: type,
        metadata,
        payload,
        readBy: new Set([node.id]),
      };
      records.groupMessages.set(message.id, message);
      return { status: 201, body: { message: groupMessageOut(records, message, "page-without-files") } };
    },
  },
  {
    method: "PUT",
    path: "/api/mesh/groups/:id/messages/:messageId",
    auth: true,
    answer: "large",
    // An edit carries a whole new text, as large as a sent one.
    body: "large-json",
    handle: ({ state, user, params, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const { node, group } = membership(records, user, params.id, fields.node_id);
      const message = messageOf(records, group.id, params.messageId);
      const members = liveMembers(records, group).map((member) => member.id);
      applyEdit(message, fields, node.id, (edit) => groupPayload(edit, members), records.nextTime());
      message.readBy = new Set([node.id]);
      records.groupMessages.set(message.id, message);
      return { body: { message: groupMessageOut(records, message, "whole") } };
    },
  },
  {
    method: "DELETE",
    path: "/api/mesh/groups/:id/messages/:messageId",
    auth: true,
    handle: ({ state, user, params, query }) => {
      const records = recordsOf(state);
      const { node, group } = membership(records, user, params.id, query.get("node_id"));
      const message = messageOf(records, group.id, params.messageId);
      if (message.senderNodeId !== node.id) throw new HttpError(403, "Solo il mittente può eliminare il messaggio.");
      records.groupMessages.delete(message.id);
      return { body: { deleted: true, id: message.id } };
    },
  },
];
