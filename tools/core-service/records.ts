// The records of nodes, contacts, messages, groups, calls, documents, folders
// and quorum requests, kept beside the account state of one running service:
// in its database, except calls and key-proof challenges, which mean nothing
// after a restart and are dropped once over.
import { randomUUID } from "node:crypto";
import { CallBook } from "./callBook";
import { ChallengeBook } from "./challengeBook";
import { serviceKeyPair } from "./envelopes";
import { HttpError } from "./http";
import type { ServiceState, UserAccount } from "./state";
import { Meta, schemaVersion } from "./storage/database";
import * as schema from "./storage/schema";
import { Table } from "./storage/table";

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

export interface GroupMember {
  groupId: string;
  nodeId: string;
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
  // The AES-256-GCM output as base64 bytes, written out as it stands; only on
  // a record being written (read back through `Records.documentContent`).
  contentBase64?: Buffer;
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
// Set while a deleted account's data may still be readable in the files.
const erasePendingName = "erase_pending";

type ServiceKeys = ReturnType<typeof serviceKeyPair>;

export class Records {
  readonly nodes: Table<NodeEntry>;
  readonly friendships: Table<Friendship>;
  readonly messages: Table<DirectMessage>;
  readonly groups: Table<Group>;
  readonly groupMembers: Table<GroupMember>;
  readonly groupMessages: Table<GroupMessageEntry>;
  readonly documents: Table<DocumentEntry>;
  readonly folders: Table<Folder>;
  readonly companies: Table<Company>;
  readonly quorum: Table<QuorumEntry>;
  readonly challenges = new ChallengeBook();
  readonly calls = new CallBook();
  readonly meta: Meta;
  private serviceKeys?: ServiceKeys;

  constructor(readonly state: ServiceState) {
    const { db, files } = state;
    this.nodes = new Table(db, schema.nodes);
    this.friendships = new Table(db, schema.friendships);
    this.messages = new Table(db, schema.messages, files);
    this.groups = new Table(db, schema.groups);
    this.groupMembers = new Table(db, schema.groupMembers);
    this.groupMessages = new Table(db, schema.groupMessages, files);
    this.documents = new Table(db, schema.documents, files);
    this.folders = new Table(db, schema.folders);
    this.companies = new Table(db, schema.companies);
    this.quorum = new Table(db, schema.quorum);
    this.meta = new Meta(db);
  }

  /** The key pair under which the service keeps its own copy of every document key, made once and kept. */
  serviceKem(): ServiceKeys {
    if (this.serviceKeys) return this.serviceKeys;
    const publicKey = this.meta.get("service_kem_public_key");
    const secretKey = this.meta.get("service_kem_secret_key");
    if (typeof publicKey === "string" && Buffer.isBuffer(secretKey)) {
      this.serviceKeys = { publicKey, secretKey: new Uint8Array(secretKey) };
    } else {
      const made = serviceKeyPair();
      this.meta.set("service_kem_public_key", made.publicKey);
      this.meta.set("service_kem_secret_key", Buffer.from(made.secretKey));
      this.serviceKeys = made;
    }
    return this.serviceKeys;
  }

  /** Brings a database of an earlier schema up to this one (the group member index of its groups). */
  upgrade(version: number): void {
    if (version >= schemaVersion) return;
    for (const group of this.groups.values()) this.saveGroup(group);
    this.state.db.pragma(`user_version = ${schemaVersion}`);
  }

  /** Writes a group and the index of its members. */
  saveGroup(group: Group): void {
    this.groups.set(group.id, group);
    const members = new Set(group.memberNodeIds);
    for (const entry of this.groupMembers.where("group_id = ?", group.id)) {
      if (!members.delete(entry.nodeId))
        this.groupMembers.deleteWhere("group_id = ? AND node_id = ?", group.id, entry.nodeId);
    }
    for (const nodeId of members) this.groupMembers.set(`${group.id} ${nodeId}`, { groupId: group.id, nodeId });
  }

  /** A group, its member index and its messages. */
  deleteGroup(groupId: string): void {
    this.groups.delete(groupId);
    this.groupMembers.deleteWhere("group_id = ?", groupId);
    this.groupMessages.deleteWhere("group_id = ?", groupId);
  }

  /** The intact groups a node is a member of, in the order they were created. */
  groupsOf(nodeId: string): Group[] {
    return this.groups.where("key IN (SELECT group_id FROM group_members WHERE node_id = ?)", nodeId);
  }

  /** Strictly increasing times, so `created_at` orders messages and pages by `before` exactly. */
  nextTime(): string {
    const last = Number(this.meta.get("last_time") ?? 0);
    const now = Math.max(Date.now(), last + 1);
    this.meta.set("last_time", now);
    return new Date(now).toISOString();
  }

  newId(): string {
    return randomUUID();
  }

  nextTunnelIp(): string {
    const count = Number(this.meta.get("node_count") ?? 0) + 1;
    this.meta.set("node_count", count);
    return `10.77.${Math.floor(count / 250)}.${(count % 250) + 2}`;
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
    const condition =
      "status = 'accepted' AND ((requester_id = ? AND addressee_id = ?) OR (requester_id = ? AND addressee_id = ?))";
    return this.friendships.where(condition, a, b, b, a).length > 0;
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

  /** The nodes of this account and of its contacts, read without walking other accounts' nodes. */
  visibleNodes(user: UserAccount): NodeEntry[] {
    const contacts =
      "SELECT CASE WHEN requester_id = ? THEN addressee_id ELSE requester_id END FROM friendships " +
      "WHERE status = 'accepted' AND (requester_id = ? OR addressee_id = ?)";
    return this.nodes.where(
      `(owner_id = ? OR owner_id IN (${contacts})) AND owner_id IN (SELECT key FROM users)`,
      user.id,
      user.id,
      user.id,
      user.id,
    );
  }

  isOnline(node: NodeEntry): boolean {
    return Date.now() - node.lastSeenAt < onlineWindowMs;
  }

  owner(node: NodeEntry): UserAccount | undefined {
    return this.state.users.get(node.ownerId);
  }

  /** A document's stored envelope content, checked against the digest written with it. */
  documentContent(document: DocumentEntry): Buffer {
    return this.documents.content(document.id, "content_base64") ?? Buffer.alloc(0);
  }

  /** A message's ciphertext (direct or group), checked against the digest written with it. */
  ciphertextOf(table: Table<DirectMessage> | Table<GroupMessageEntry>, id: string): Buffer {
    return table.content(id, "ciphertext") ?? Buffer.alloc(0);
  }

  /** Removes the content files no record names any more. */
  sweepContents(): void {
    const named = [this.messages, this.groupMessages, this.documents].flatMap((table) => table.filesNamed());
    this.state.files.sweep(new Set(named));
  }

  /**
   * After an account is deleted, once the deletion is committed: its content files go, and the log's pages are
   * copied into the database (where deleted records are overwritten) and the log emptied, so its data is gone
   * from the files. Until this has run whole the deletion stays recorded as pending, and is finished at the next
   * start or sweep; throws when the log could not be emptied.
   */
  eraseDeleted(): void {
    this.sweepContents();
    this.checkpoint();
    this.state.db.transaction(() => this.meta.delete(erasePendingName))();
    this.checkpoint();
  }

  /** Finishes the erasure of a deletion that was acknowledged with a failure or cut short by a stop. */
  erasePending(): void {
    if (this.meta.get(erasePendingName) !== undefined) this.eraseDeleted();
  }

  private checkpoint(): void {
    const [result] = this.state.db.pragma("wal_checkpoint(TRUNCATE)") as { busy: number; log: number }[];
    if (result && (result.busy !== 0 || result.log > 0)) throw new Error("the write-ahead log could not be emptied");
  }

  /** Ends and drops what has had its time (challenges, calls), so neither grows without end. */
  dropStale(now = Date.now()): void {
    this.challenges.dropExpired(now);
    this.calls.dropStale(now);
  }

  /** An account and everything of it: nodes, their messages and calls, documents, shares, contacts, folders. */
  deleteAccount(user: UserAccount): void {
    const nodeIds = this.nodes.where("owner_id = ?", user.id).map((node) => node.id);
    const gone = new Set(nodeIds);
    for (const nodeId of nodeIds) {
      this.messages.deleteWhere("sender_node_id = ? OR recipient_node_id = ?", nodeId, nodeId);
      this.groupMessages.deleteWhere("sender_node_id = ?", nodeId);
      this.quorum.deleteWhere("node_id = ?", nodeId);
      this.nodes.delete(nodeId);
    }
    for (const nodeId of nodeIds) {
      for (const group of this.groupsOf(nodeId)) {
        group.memberNodeIds = group.memberNodeIds.filter((id) => !gone.has(id));
        if (group.memberNodeIds.length === 0) {
          this.deleteGroup(group.id);
          continue;
        }
        // The group goes on for its other members; the earliest of them holds it now and may delete it.
        if (gone.has(group.creatorNodeId)) group.creatorNodeId = group.memberNodeIds[0];
        this.saveGroup(group);
      }
      this.groupMembers.deleteWhere("node_id = ?", nodeId);
    }
    this.calls.forgetNodes(gone);
    this.challenges.forgetNodes(gone);
    this.documents.deleteWhere("owner_id = ?", user.id);
    for (const document of this.documentsSharedWith(nodeIds)) {
      if (!document.shares.some((share) => gone.has(share.recipient_node_id))) continue;
      document.shares = document.shares.filter((share) => !gone.has(share.recipient_node_id));
      this.documents.set(document.id, document);
    }
    this.friendships.deleteWhere("requester_id = ? OR addressee_id = ?", user.id, user.id);
    this.folders.deleteWhere("scope = 'personal' AND owner_id = ?", user.id);
    for (const company of this.companies.values()) {
      if (company.memberIds.delete(user.id)) this.companies.set(company.id, company);
    }
    this.state.deleteUser(user);
    this.meta.set(erasePendingName, 1);
  }

  /** The intact documents that hold a key copy for one of these nodes. */
  documentsSharedWith(nodeIds: string[]): DocumentEntry[] {
    const found = new Map<string, DocumentEntry>();
    for (const nodeId of nodeIds) {
      // A cheap text search narrows the rows; the parsed shares decide.
      for (const document of this.documents.where("instr(shares, ?) > 0", JSON.stringify(nodeId))) {
        if (document.shares.some((share) => share.recipient_node_id === nodeId)) found.set(document.id, document);
      }
    }
    return [...found.values()];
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
