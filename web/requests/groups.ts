// Groups of nodes: the list, creating, deleting or leaving a group, and the
// message operations inside a group.
import type { Base64Content } from "../crypto/bulkText";
import type { GroupMeshPayload, MessageContent } from "../crypto/meshPayloads";
import type { SignerKeys } from "../crypto/signatureChecks";
import { coreClient } from "../foundation/coreClient";
import type { Ticket } from "../foundation/generations";
import { listIn, recordIn } from "../foundation/http/shapes";
import {
  type ChosenFile,
  kestraSendContent,
  type MessageMetadata,
  type ReceivedMetadata,
  type VoiceNote,
  voiceNoteContent,
  wipeAudio,
} from "./messagePayloads";
import { defaultPageLimit, type MessagePage, type PageOptions, pageRequest, toMessagePage } from "./messagePages";
import { apiPath } from "./paths";
import { entriesOfPages, listCaps, listPageTexts, shapedOnce } from "./polledLists";
import { groupMessageShape, meshGroupShape } from "./messageShapes";
import { jsonBlob, jsonBlobOptions } from "../foundation/http/jsonBody";
import { largeJsonTransfer } from "../foundation/http/largeJson";
import { fileSendListeners, type TransferListeners } from "../foundation/http/transfer";
import type { ProgressListener } from "../foundation/transferProgress";
import { cryptoVault } from "../crypto";
import { filePort, type OpenedFile } from "../crypto/fileWorker";
import { openedFile } from "./heldAnswer";
import { type HeldAnswer, heldFileTransfer } from "./heldAnswer";

export interface GroupMember {
  node_id: string;
  name?: string;
  kem_public_key: string;
  kv_public_key?: string;
  runtime_status?: string;
  owner_email?: string;
}

export interface MeshGroup {
  id: string;
  name?: string;
  creator_node_id: string;
  members: GroupMember[];
  unread_count?: number;
  last_message_at?: string;
}

export type GroupMessage = Partial<GroupMeshPayload> & {
  id: string;
  group_id: string;
  sender_node_id: string;
  sender_node_name?: string;
  // the sender's ML-DSA-65 key, with which the signature is checked
  sender_kv_public_key?: string;
  created_at: string;
  message_type: "chat" | "kestrasend";
  metadata?: ReceivedMetadata;
};

type GroupKeys = Pick<MeshGroup, "id" | "members">;

export async function listGroups(ticket: Ticket, node: string, previous?: MeshGroup[]): Promise<MeshGroup[]> {
  const pages = await listPageTexts(ticket, "/api/mesh/groups", listCaps.groups, { node_id: node });
  return shapedOnce(pages, previous, (...data) =>
    entriesOfPages(data, (page) => listIn(page, "groups", meshGroupShape)),
  );
}

/** This node is the creator and is not part of `memberNodeIds`. */
export async function createGroup(
  ticket: Ticket,
  name: string,
  creatorNodeId: string,
  memberNodeIds: string[],
): Promise<MeshGroup> {
  const body = { name: name.trim(), creator_node_id: creatorNodeId, member_node_ids: memberNodeIds };
  return recordIn(
    (await coreClient.post("/api/mesh/groups", body, { kvTicket: ticket })).data,
    "group",
    meshGroupShape,
  ) as MeshGroup;
}

/** The creator deletes the group; any other member leaves it. */
export async function deleteOrLeaveGroup(ticket: Ticket, groupId: string, node: string): Promise<unknown> {
  return (
    await coreClient.delete(apiPath`/api/mesh/groups/${groupId}`, { params: { node_id: node }, kvTicket: ticket })
  ).data;
}

export async function listGroupMessages(
  ticket: Ticket,
  groupId: string,
  node: string,
  options: PageOptions = {},
): Promise<MessagePage<GroupMessage>> {
  const request = pageRequest({ node_id: node }, options);
  const response = await coreClient.get(apiPath`/api/mesh/groups/${groupId}/messages`, {
    ...request,
    kvTicket: ticket,
  });
  return toMessagePage(response, options.limit ?? defaultPageLimit, groupMessageShape);
}

/** A whole message fetched alone: its ciphertext comes as the answer's own ASCII bytes. */
export type WholeGroupMessage = Omit<GroupMessage, "ciphertext"> & { ciphertext?: Base64Content };

/** A group file message whole, held by the file port for the crypto vault's `openHeldFile`. */
export function fetchGroupFile(
  ticket: Ticket,
  groupId: string,
  messageId: string,
  node: string,
  onProgress?: ProgressListener,
): Promise<HeldAnswer> {
  return heldFileTransfer(
    filePort,
    (options) =>
      coreClient.get(apiPath`/api/mesh/groups/${groupId}/messages/${messageId}`, {
        ...options,
        params: { node_id: node },
        kvTicket: ticket,
      }),
    { download: onProgress },
  );
}

/** A group file message's file, fetched and opened off the page; the sender is checked against `signers`. */
export async function openGroupFile(
  ticket: Ticket,
  groupId: string,
  messageId: string,
  node: string,
  signers: SignerKeys,
  onProgress?: ProgressListener,
): Promise<OpenedFile> {
  const held = await fetchGroupFile(ticket, groupId, messageId, node, onProgress);
  return openedFile(await cryptoVault.openHeldFile(held, "group", node, signers));
}

export async function fetchGroupMessage(
  ticket: Ticket,
  groupId: string,
  messageId: string,
  node: string,
  onProgress?: ProgressListener,
): Promise<WholeGroupMessage> {
  const answer = await largeJsonTransfer(
    (options) =>
      coreClient.get(apiPath`/api/mesh/groups/${groupId}/messages/${messageId}`, {
        ...options,
        params: { node_id: node },
        kvTicket: ticket,
      }),
    "bytes",
    { download: onProgress },
  );
  return recordIn(answer, "message", groupMessageShape) as WholeGroupMessage;
}

async function groupBody(
  ticket: Ticket,
  group: GroupKeys,
  node: string,
  plaintext: MessageContent,
  metadata?: MessageMetadata,
) {
  const payload = await ticket.keep(cryptoVault.encryptGroupMeshPayload(group.id, node, group.members, plaintext));
  return {
    sender_node_id: node,
    message_type: metadata ? "kestrasend" : "chat",
    ...(metadata ? { metadata } : {}),
    ...payload,
  };
}

/** The answer repeats the whole message: it is read as bytes, not parsed as one huge text. */
async function send(
  ticket: Ticket,
  group: GroupKeys,
  body: Record<string, unknown>,
  listeners?: TransferListeners,
): Promise<WholeGroupMessage> {
  const answer = await largeJsonTransfer(
    (options) =>
      coreClient.post(apiPath`/api/mesh/groups/${group.id}/send`, jsonBlob(body), {
        ...jsonBlobOptions,
        ...options,
        kvTicket: ticket,
      }),
    "bytes",
    listeners,
  );
  return recordIn(answer, "message", groupMessageShape) as WholeGroupMessage;
}

export async function sendGroupText(
  ticket: Ticket,
  group: GroupKeys,
  node: string,
  text: string,
): Promise<WholeGroupMessage> {
  return send(ticket, group, await groupBody(ticket, group, node, text));
}

export async function editGroupText(ticket: Ticket, group: GroupKeys, messageId: string, node: string, text: string) {
  const payload = await ticket.keep(cryptoVault.encryptGroupMeshPayload(group.id, node, group.members, text));
  const body = { node_id: node, sender_node_id: node, ...payload };
  const path = apiPath`/api/mesh/groups/${group.id}/messages/${messageId}`;
  return recordIn(
    (await coreClient.put(path, body, { kvTicket: ticket })).data,
    "message",
    groupMessageShape,
  ) as GroupMessage;
}

export async function deleteGroupMessage(
  ticket: Ticket,
  groupId: string,
  messageId: string,
  node: string,
): Promise<void> {
  await coreClient.delete(apiPath`/api/mesh/groups/${groupId}/messages/${messageId}`, {
    params: { node_id: node },
    kvTicket: ticket,
  });
}

/** `onProgress` hears how far the whole send has come. */
export async function sendGroupFile(
  ticket: Ticket,
  group: GroupKeys,
  node: string,
  file: ChosenFile,
  onProgress?: ProgressListener,
): Promise<WholeGroupMessage> {
  const { read, transfer } = fileSendListeners(onProgress);
  const { plaintext, metadata } = kestraSendContent(file, read);
  return send(ticket, group, await groupBody(ticket, group, node, plaintext, metadata), transfer);
}

export async function sendGroupVoice(
  ticket: Ticket,
  group: GroupKeys,
  node: string,
  voice: VoiceNote,
): Promise<WholeGroupMessage> {
  let body: Record<string, unknown>;
  try {
    const { plaintext, metadata } = voiceNoteContent(voice);
    body = await groupBody(ticket, group, node, plaintext, metadata);
  } finally {
    wipeAudio(voice);
  }
  return send(ticket, group, body);
}
