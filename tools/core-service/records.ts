// The records of nodes, contacts, messages, groups, calls, documents, folders
// and quorum requests, kept beside the account state of one running service.
import { randomUUID } from "node:crypto";
import { serviceKeyPair } from "./envelopes";
import { HttpError } from "./http";
import type { ServiceState, UserAccount } from "./state";

export interface NodeEntry {
  id: string;
  ownerId: string;
  name: string;
  hostname: string;
  osName: string;
  osVersion: string;
  agentVersion: string;
  kvPublicKey: string;
  kemPublicKey: string;
  trustStatus: "pending" | "verified";
  enrolledAt: string;
  lastSeenAt: number;
  tunnelIp: string;
}

export interface Friendship {
  id: string;
  requesterId: string;
  addresseeId: string;
  status: "pending" | "accepted";
  createdAt: string;
}

/** The encrypted fields a node posted, kept and handed out as received. */
export type Payload = Record<string, unknown>;

export interface DirectMessage {
  id: string;
  senderNodeId: string;
  recipientNodeId: string;
  createdAt: string;
  messageType: "chat" | "kestrasend";
  metadata?: Record<string, unknown>;
  payload: Payload;
  readByRecipient: boolean;
}

export interface Group {
  id: string;
  name: string;
  creatorNodeId: string;
  memberNodeIds: string[];
  createdAt: string;
}

export interface GroupMessageEntry {
  id: string;
  groupId: string;
  senderNodeId: string;
  createdAt: string;
  messageType: "chat" | "kestrasend";
  metadata?: Record<string, unknown>;
  payload: Payload;
  readBy: Set<string>;
}

export interface Challenge {
  id: string;
  nodeId: string;
  message: string;
  kvPublicKey: string;
  kemPublicKey: string;
  expiresAt: number;
}

export interface Frame {
  seq: number;
  nonce: string;
  ciphertext: string;
  sender_node_id: string;
}

export interface CallEntry {
  id: string;
  status: "ringing" | "active" | "ended";
  callerNodeId: string;
  calleeNodeId: string;
  groupId?: string;
  offer: Payload;
  answerSignature?: string;
  answeredBy: string[];
  /** Members that declined a group call; it goes on for the others. */
  declinedBy?: string[];
  createdAt: string;
  answeredAt?: string;
  endedAt?: string;
  frames: Frame[];
  nextSeq: number;
}

export interface KeyCopy {
  recipient_node_id: string;
  kem_algorithm: "ML-KEM-768";
  kem_ciphertext: string;
  wrap_nonce: string;
  wrapped_data_key: string;
  created_at: string;
}

export interface DocumentEntry {
  id: string;
  ownerId: string;
  ownerNodeId: string;
  filename: string;
  contentType: string;
  size: number;
  sha256: string;
  status: "encrypted" | "deleted";
  folderId: string | null;
  createdAt: string;
  updatedAt: string;
  contentNonce: string;
  // The AES-256-GCM output as base64 bytes, written out as it stands.
  contentBase64: Buffer;
  ownerCopy: KeyCopy;
  serviceCopy: Omit<KeyCopy, "recipient_node_id" | "created_at">;
  shares: KeyCopy[];
}

export interface Folder {
  id: string;
  name: string;
  parentId: string | null;
  scope: "personal" | "organization";
  companyId: string | null;
  ownerId: string;
  createdAt: string;
}

export interface Company {
  id: string;
  name: string;
  memberIds: Set<string>;
}

export interface QuorumEntry {
  id: string;
  nodeId: string;
  policyName: string;
  policyDescription?: string;
  actionSummary: string;
  actionSha256: string;
  requiredApprovals: number;
  totalApprovers: number;
  requireBiometric: boolean;
  expiresAt: number;
  context: Record<string, unknown>;
  nonce: string;
  votes: { nodeId: string; decision: "approve" | "reject"; biometricVerified: boolean; at: string }[];
  status: "pending" | "approved" | "rejected";
}

export const onlineWindowMs = 60_000;

export class Records {
  readonly nodes = new Map<string, NodeEntry>();
  readonly friendships = new Map<string, Friendship>();
  readonly messages = new Map<string, DirectMessage>();
  readonly groups = new Map<string, Group>();
  readonly groupMessages = new Map<string, GroupMessageEntry>();
  readonly challenges = new Map<string, Challenge>();
  readonly calls = new Map<string, CallEntry>();
  readonly documents = new Map<string, DocumentEntry>();
  readonly folders = new Map<string, Folder>();
  readonly companies = new Map<string, Company>();
  readonly quorum = new Map<string, QuorumEntry>();
  // Open to the snapshot, which carries them over a restart.
  serviceKeys?: ReturnType<typeof serviceKeyPair>;
  lastTime = 0;
  nodeCount = 0;

  constructor(readonly state: ServiceState) {}

  /** The key pair under which the service keeps its own copy of every document key. */
  serviceKem() {
    this.serviceKeys ??= serviceKeyPair();
    return this.serviceKeys;
  }

  /** Strictly increasing times, so `created_at` orders messages and pages by `before` exactly. */
  nextTime(): string {
    this.lastTime = Math.max(Date.now(), this.lastTime + 1);
    return new Date(this.lastTime).toISOString();
  }

  newId(): string {
    return randomUUID();
  }

  nextTunnelIp(): string {
    this.nodeCount += 1;
    return `10.77.${Math.floor(this.nodeCount / 250)}.${(this.nodeCount % 250) + 2}`;
  }

  /** A node whose account still exists. */
  node(nodeId: string): NodeEntry | undefined {
    const node = this.nodes.get(nodeId);
    return node && this.state.users.has(node.ownerId) ? node : undefined;
  }

  /** The node named by the request, which must belong to the signed-in account. */
  ownNode(user: UserAccount, nodeId: unknown, field = "node_id"): NodeEntry {
    if (typeof nodeId !== "string" || nodeId === "") {
      throw new HttpError(400, `Campo obbligatorio mancante o non valido: ${field}.`);
    }
    const node = this.node(nodeId);
    if (!node) throw new HttpError(404, "Nodo non registrato.");
    if (node.ownerId !== user.id) throw new HttpError(403, "Il nodo non appartiene a questo account.");
    return node;
  }

  areFriends(a: string, b: string): boolean {
    for (const friendship of this.friendships.values()) {
      if (friendship.status !== "accepted") continue;
      const pair = [friendship.requesterId, friendship.addresseeId];
      if (pair.includes(a) && pair.includes(b)) return true;
    }
    return false;
  }

  /** Nodes of the same account or of a contact. */
  canReach(userId: string, node: NodeEntry): boolean {
    return node.ownerId === userId || this.areFriends(userId, node.ownerId);
  }

  /** A node this account may write to; unknown and unreachable nodes look the same. */
  reachableNode(user: UserAccount, nodeId: unknown, field: string): NodeEntry {
    if (typeof nodeId !== "string" || nodeId === "") {
      throw new HttpError(400, `Campo obbligatorio mancante o non valido: ${field}.`);
    }
    const node = this.node(nodeId);
    if (!node || !this.canReach(user.id, node)) throw new HttpError(404, "Nodo destinatario non trovato.");
    return node;
  }

  visibleNodes(user: UserAccount): NodeEntry[] {
    return [...this.nodes.values()].filter((node) => this.node(node.id) && this.canReach(user.id, node));
  }

  isOnline(node: NodeEntry): boolean {
    return Date.now() - node.lastSeenAt < onlineWindowMs;
  }

  owner(node: NodeEntry): UserAccount | undefined {
    return this.state.users.get(node.ownerId);
  }
}

const recordsByState = new WeakMap<ServiceState, Records>();

export function recordsOf(state: ServiceState): Records {
  let records = recordsByState.get(state);
  if (!records) {
    records = new Records(state);
    recordsByState.set(state, records);
  }
  return records;
}

export function fullName(user: UserAccount | undefined): string {
  return user ? `${user.firstName} ${user.lastName}`.trim() : "";
}
