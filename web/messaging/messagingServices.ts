import type { Ticket } from "../foundation/generations";
import type { OpenedFile } from "../crypto/fileWorker";
import type { DecryptedPreview } from "../crypto/previews";
import type { SignerKeys } from "../crypto/signatureChecks";
import type { CallStart } from "../requests/calls";
import type { GroupMessage, MeshGroup, WholeGroupMessage } from "../requests/groups";
import type { MessagePage, PageOptions } from "../requests/messagePages";
import type { ChosenFile, VoiceNote } from "../requests/messagePayloads";
import type { MeshMessage, MeshPeer, WholeMeshMessage } from "../requests/mesh";
import type { ProgressListener } from "../foundation/transferProgress";

type PeerKeys = Pick<MeshPeer, "node_id" | "kem_public_key">;
type GroupKeys = Pick<MeshGroup, "id" | "members">;

/** What the chat screens call outside the page: requests, the crypto vault and the host. Tests pass fakes. */
export interface MessagingServices {
  listMeshMessages(
    ticket: Ticket,
    node: string,
    peerNodeId: string,
    options: PageOptions,
  ): Promise<MessagePage<MeshMessage>>;
  listGroupMessages(
    ticket: Ticket,
    groupId: string,
    node: string,
    options: PageOptions,
  ): Promise<MessagePage<GroupMessage>>;
  sendMeshText(ticket: Ticket, node: string, peer: PeerKeys, text: string): Promise<WholeMeshMessage>;
  editMeshText(ticket: Ticket, messageId: string, node: string, peer: PeerKeys, text: string): Promise<MeshMessage>;
  deleteMeshMessage(ticket: Ticket, messageId: string, node: string): Promise<void>;
  sendMeshFile(
    ticket: Ticket,
    node: string,
    peer: PeerKeys,
    file: ChosenFile,
    onProgress?: ProgressListener,
  ): Promise<WholeMeshMessage>;
  sendMeshVoice(ticket: Ticket, node: string, peer: PeerKeys, voice: VoiceNote): Promise<WholeMeshMessage>;
  /** Fetches a file message whole and opens its file away from the page; its sender must be one of `signers`. */
  openMeshFile(
    ticket: Ticket,
    messageId: string,
    node: string,
    signers: SignerKeys,
    onProgress?: ProgressListener,
  ): Promise<OpenedFile>;
  sendGroupText(ticket: Ticket, group: GroupKeys, node: string, text: string): Promise<WholeGroupMessage>;
  editGroupText(ticket: Ticket, group: GroupKeys, messageId: string, node: string, text: string): Promise<GroupMessage>;
  deleteGroupMessage(ticket: Ticket, groupId: string, messageId: string, node: string): Promise<void>;
  sendGroupFile(
    ticket: Ticket,
    group: GroupKeys,
    node: string,
    file: ChosenFile,
    onProgress?: ProgressListener,
  ): Promise<WholeGroupMessage>;
  sendGroupVoice(ticket: Ticket, group: GroupKeys, node: string, voice: VoiceNote): Promise<WholeGroupMessage>;
  openGroupFile(
    ticket: Ticket,
    groupId: string,
    messageId: string,
    node: string,
    signers: SignerKeys,
    onProgress?: ProgressListener,
  ): Promise<OpenedFile>;
  deleteOrLeaveGroup(ticket: Ticket, groupId: string, node: string): Promise<unknown>;
  startCall(ticket: Ticket, node: string, peer: PeerKeys): Promise<CallStart>;
  startGroupCall(ticket: Ticket, node: string, group: GroupKeys): Promise<CallStart>;
  /** `signers`: the registered keys of the conversation's nodes; this node's own is added by the vault. */
  decryptMeshMessage(message: Record<string, unknown>, node: string, signers: SignerKeys): Promise<string>;
  decryptGroupMeshMessage(message: Record<string, unknown>, node: string, signers: SignerKeys): Promise<string>;
  /** The preview of a file that `openMeshFile` or `openGroupFile` opened. */
  previewOfOpenedFile(file: OpenedFile, name: string, mimeType: string): DecryptedPreview;
  openKestraSendAttachment(base64File: string, name: string, mimeType: string): Promise<DecryptedPreview>;
  /** Wipes a preview's bytes and revokes its URL. */
  releasePreview(preview: DecryptedPreview): void;
  /** Fire and forget; a page outside the desktop host simply has none. */
  notify(title: string, body: string): void;
  alert(text: string): void;
}
