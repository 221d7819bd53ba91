// Direct messages between two nodes: peers, pages, and sending, editing and
// deleting texts, KestraSend files and voice notes.
import type { Base64Content } from "../crypto/bulkText";
import type { MeshPayload, MessageContent } from "../crypto/meshPayloads";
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
import { meshMessageShape, meshPeerShape } from "./messageShapes";
import { jsonBlob, jsonBlobOptions } from "../foundation/http/jsonBody";
import { largeJsonTransfer } from "../foundation/http/largeJson";
import { fileSendListeners, type TransferListeners } from "../foundation/http/transfer";
import type { ProgressListener } from "../foundation/transferProgress";
import { cryptoVault } from "../crypto";
import { filePort, type OpenedFile } from "../crypto/fileWorker";
import { openedFile } from "./heldAnswer";
import { type HeldAnswer, heldFileTransfer } from "./heldAnswer";

export interface MeshPeer {
  node_id: string;
  name?: string;
  kem_public_key: string;
  kv_public_key?: string;
  owner_email?: string;
  owner_nickname?: string;
  owner_name?: string;
  os_name?: string;
  node_type?: string;
  runtime_status?: string;
  trust_status?: string;
  last_seen_at?: string;
  last_message_at?: string;
  last_message_type?: "chat" | "kestrasend" | "voice";
  unread_count?: number;
  tunnel_ip?: string;
}

export type MeshMessage = Partial<MeshPayload> & {
  id: string;
  sender_node_id: string;
  recipient_node_id?: string;
  sender_node_name?: string;
  // the sender's ML-DSA-65 key, with which the signature is checked
  sender_kv_public_key?: string;
  created_at: string;
  message_type: "chat" | "kestrasend";
  metadata?: ReceivedMetadata;
};

/** A whole message fetched alone: its ciphertext comes as the answer's own ASCII bytes. */
export type WholeMeshMessage = Omit<MeshMessage, "ciphertext"> & { ciphertext?: Base64Content };

type PeerKeys = Pick<MeshPeer, "node_id" | "kem_public_key">;

export async function listMeshPeers(ticket: Ticket, node?: string, previous?: MeshPeer[]): Promise<MeshPeer[]> {
  const params = node ? { my_node_id: node } : undefined;
  const pages = await listPageTexts(ticket, "/api/mesh/peers", listCaps.nodes, params);
  return shapedOnce(pages, previous, (...data) => entriesOfPages(data, (page) => listIn(page, "peers", meshPeerShape)));
}

export async function listMeshMessages(
  ticket: Ticket,
  node: string,
  peerNodeId: string,
  options: PageOptions = {},
): Promise<MessagePage<MeshMessage>> {
  const request = pageRequest({ node_id: node, peer_node_id: peerNodeId }, options);
  const response = await coreClient.get("/api/mesh/messages", { ...request, kvTicket: ticket });
  return toMessagePage(response, options.limit ?? defaultPageLimit, meshMessageShape);
}

/** One whole message, ciphertext of a file included; `onProgress` hears how much of it was read. */
export async function fetchMeshMessage(
  ticket: Ticket,
  messageId: string,
  node: string,
  onProgress?: ProgressListener,
): Promise<WholeMeshMessage> {
  const answer = await largeJsonTransfer(
    (options) =>
      coreClient.get(apiPath`/api/mesh/messages/${messageId}`, {
        ...options,
        params: { node_id: node },
        kvTicket: ticket,
      }),
    "bytes",
    { download: onProgress },
  );
  return recordIn(answer, "message", meshMessageShape) as WholeMeshMessage;
}

/** A file message whole, held by the file port for the crypto vault's `openHeldFile`; the page never reads it. */
export function fetchMeshFile(
  ticket: Ticket,
  messageId: string,
  node: string,
  onProgress?: ProgressListener,
): Promise<HeldAnswer> {
  return heldFileTransfer(
    filePort,
    (options) =>
      coreClient.get(apiPath`/api/mesh/messages/${messageId}`, {
        ...options,
        params: { node_id: node },
        kvTicket: ticket,
      }),
    { download: onProgress },
  );
}

/** A file message's file, fetched and opened off the page; the sender is checked against `signers`. */
export async function openMeshFile(
  ticket: Ticket,
  messageId: string,
  node: string,
  signers: SignerKeys,
  onProgress?: ProgressListener,
): Promise<OpenedFile> {
  const held = await fetchMeshFile(ticket, messageId, node, onProgress);
  return openedFile(await cryptoVault.openHeldFile(held, "mesh", node, signers));
}

async function directBody(
  ticket: Ticket,
  node: string,
  peer: PeerKeys,
  plaintext: MessageContent,
  metadata?: MessageMetadata,
) {
  const payload = await ticket.keep(cryptoVault.encryptMeshPayload(node, peer.node_id, peer.kem_public_key, plaintext));
  return {
    sender_node_id: node,
    recipient_node_id: peer.node_id,
    message_type: metadata ? "kestrasend" : "chat",
    ...(metadata ? { metadata } : {}),
    ...payload,
  };
}

/**
 * Posts a built direct message; the send functions all end here. The answer repeats the whole
 * message, a file's ciphertext included: it is read as bytes, not parsed as one huge text.
 */
export async function postDirectMessage(
  ticket: Ticket,
  body: Record<string, unknown>,
  listeners?: TransferListeners,
): Promise<WholeMeshMessage> {
  const answer = await largeJsonTransfer(
    (options) =>
      coreClient.post("/api/mesh/send", jsonBlob(body), { ...jsonBlobOptions, ...options, kvTicket: ticket }),
    "bytes",
    listeners,
  );
  return recordIn(answer, "message", meshMessageShape) as WholeMeshMessage;
}

export async function sendMeshText(
  ticket: Ticket,
  node: string,
  peer: PeerKeys,
  text: string,
): Promise<WholeMeshMessage> {
  return postDirectMessage(ticket, await directBody(ticket, node, peer, text));
}

/** Posts a completely new payload (fresh key, nonces and signature); the message keeps its id. */
export async function editMeshText(ticket: Ticket, messageId: string, node: string, peer: PeerKeys, text: string) {
  const payload = await ticket.keep(cryptoVault.encryptMeshPayload(node, peer.node_id, peer.kem_public_key, text));
  const body = { node_id: node, sender_node_id: node, ...payload };
  const answer = (await coreClient.put(apiPath`/api/mesh/messages/${messageId}`, body, { kvTicket: ticket })).data;
  return recordIn(answer, "message", meshMessageShape) as MeshMessage;
}

export async function deleteMeshMessage(ticket: Ticket, messageId: string, node: string): Promise<void> {
  await coreClient.delete(apiPath`/api/mesh/messages/${messageId}`, { params: { node_id: node }, kvTicket: ticket });
}

/** `onProgress` hears how far the whole send has come. */
export async function sendMeshFile(
  ticket: Ticket,
  node: string,
  peer: PeerKeys,
  file: ChosenFile,
  onProgress?: ProgressListener,
): Promise<WholeMeshMessage> {
  const { read, transfer } = fileSendListeners(onProgress);
  const { plaintext, metadata } = kestraSendContent(file, read);
  return postDirectMessage(ticket, await directBody(ticket, node, peer, plaintext, metadata), transfer);
}

/** The audio is zero-filled once encrypted, before the post, so a failed post leaves none behind. */
export async function sendMeshVoice(
  ticket: Ticket,
  node: string,
  peer: PeerKeys,
  voice: VoiceNote,
): Promise<WholeMeshMessage> {
  let body: Record<string, unknown>;
  try {
    const { plaintext, metadata } = voiceNoteContent(voice);
    body = await directBody(ticket, node, peer, plaintext, metadata);
  } finally {
    wipeAudio(voice);
  }
  return postDirectMessage(ticket, body);
}
