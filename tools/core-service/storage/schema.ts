// The tables of the stand-in's records: one per kind, a column per field.
import type { AccessToken, EnrollToken, UserAccount } from "../state";
import type {
  Company,
  DirectMessage,
  DocumentEntry,
  Folder,
  Friendship,
  Group,
  GroupMember,
  GroupMessageEntry,
  NodeEntry,
  QuorumEntry,
} from "../records";
import type { TableSpec } from "./table";

export const users: TableSpec<UserAccount> = {
  name: "users",
  columns: {
    id: "text",
    email: "text",
    nickname: "text",
    firstName: "text",
    lastName: "text",
    role: "text",
    passwordSalt: "blob",
    passwordHash: "blob",
    createdAt: "text",
  },
};

export const tokens: TableSpec<AccessToken> = {
  name: "tokens",
  columns: { userId: "text", expiresAt: "integer" },
  indexes: [["user_id"]],
};

export const enrollTokens: TableSpec<EnrollToken> = {
  name: "enroll_tokens",
  columns: { userId: "text", token: "text", expiresAt: "integer" },
  indexes: [["user_id"]],
};

export const nodes: TableSpec<NodeEntry> = {
  name: "nodes",
  columns: {
    id: "text",
    ownerId: "text",
    name: "text",
    hostname: "text",
    osName: "text",
    osVersion: "text",
    agentVersion: "text",
    kvPublicKey: "text",
    kemPublicKey: "text",
    trustStatus: "text",
    enrolledAt: "text",
    lastSeenAt: "integer",
    tunnelIp: "text",
  },
  indexes: [["owner_id"]],
};

export const friendships: TableSpec<Friendship> = {
  name: "friendships",
  columns: { id: "text", requesterId: "text", addresseeId: "text", status: "text", createdAt: "text" },
  indexes: [["requester_id"], ["addressee_id"]],
};

export const messages: TableSpec<DirectMessage> = {
  name: "messages",
  columns: {
    id: "text",
    senderNodeId: "text",
    recipientNodeId: "text",
    createdAt: "text",
    messageType: "text",
    metadata: "optionalJson",
    payload: "payload",
    readByRecipient: "boolean",
  },
  indexes: [
    ["sender_node_id", "recipient_node_id"],
    ["recipient_node_id", "sender_node_id"],
    ["sender_node_id", "recipient_node_id", "created_at"],
  ],
};

export const groups: TableSpec<Group> = {
  name: "groups",
  columns: { id: "text", name: "text", creatorNodeId: "text", memberNodeIds: "list", createdAt: "text" },
  indexes: [["creator_node_id"]],
};

// Which groups a node is a member of, without reading every group.
export const groupMembers: TableSpec<GroupMember> = {
  name: "group_members",
  columns: { groupId: "text", nodeId: "text" },
  indexes: [["node_id"], ["group_id"]],
};

export const groupMessages: TableSpec<GroupMessageEntry> = {
  name: "group_messages",
  columns: {
    id: "text",
    groupId: "text",
    senderNodeId: "text",
    createdAt: "text",
    messageType: "text",
    metadata: "optionalJson",
    payload: "payload",
    readBy: "set",
  },
  indexes: [["group_id"], ["sender_node_id"], ["group_id", "created_at"]],
};

export const documents: TableSpec<DocumentEntry> = {
  name: "documents",
  columns: {
    id: "text",
    ownerId: "text",
    ownerNodeId: "text",
    filename: "text",
    contentType: "text",
    size: "integer",
    sha256: "text",
    status: "text",
    folderId: "nullableText",
    createdAt: "text",
    updatedAt: "text",
    contentNonce: "text",
    contentBase64: "content",
    ownerCopy: "json",
    serviceCopy: "json",
    shares: "list",
  },
  indexes: [["owner_id"]],
};

export const folders: TableSpec<Folder> = {
  name: "folders",
  columns: {
    id: "text",
    name: "text",
    parentId: "nullableText",
    scope: "text",
    companyId: "nullableText",
    ownerId: "text",
    createdAt: "text",
  },
};

export const companies: TableSpec<Company> = {
  name: "companies",
  columns: { id: "text", name: "text", memberIds: "set" },
};

export const quorum: TableSpec<QuorumEntry> = {
  name: "quorum",
  columns: {
    id: "text",
    nodeId: "text",
    policyName: "text",
    policyDescription: "optionalText",
    actionSummary: "text",
    actionSha256: "text",
    requiredApprovals: "integer",
    totalApprovers: "integer",
    requireBiometric: "boolean",
    expiresAt: "integer",
    context: "json",
    nonce: "text",
    votes: "list",
    status: "text",
  },
  indexes: [["node_id"]],
};
