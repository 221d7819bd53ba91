import { randomBytes, toBase64 } from "../foundation/codecs";
import { gcmNonceLength } from "./aesGcm";
import { joinPieces, type TextPieces } from "./bulkText";
import { type KemWrapBlock, kemUnwrap, kemWrap, meshLabel } from "./kemWrap";
import { type NodeKeyBundle, withKemSecretKey } from "./nodeKeys";
import { type ByteStream, isByteStream } from "./byteStream";
import { openBase64Text, sealStreamToBase64Blob, sealTextToBase64 } from "./sealedContent";
import {
  checkRegisteredSignature,
  contentMember,
  senderSigningKeyField,
  type SignerKeys,
  textMember,
  withOwnSigner,
} from "./signatureChecks";
import { groupMeshSignedPrefix, groupMeshSignedText, meshSignedPrefix, meshSignedText } from "./signedTexts";
import type { VaultContext } from "./vaultContext";

export type MeshPayload = {
  kem_algorithm: "ML-KEM-768";
  kem_ciphertext: string;
  wrap_nonce: string;
  wrapped_key: string;
  content_nonce: string;
  ciphertext: string;
  sender_kem_ciphertext: string;
  sender_wrap_nonce: string;
  sender_wrapped_key: string;
  signature: string;
};

/** A payload whose content was streamed: its base64 ciphertext is a Blob, to be posted as it stands. */
export type Streamed<P> = Omit<P, "ciphertext"> & { ciphertext: Blob };

/** What a message encrypts: a text, or streamed content such as a file's JSON plaintext. */
export type MessageContent = string | ByteStream;

type Sealed<C extends MessageContent, P> = C extends string ? P : Streamed<P>;

export type GroupMeshRecipient = {
  node_id: string;
  kem_algorithm: "ML-KEM-768";
  kem_ciphertext: string;
  wrap_nonce: string;
  wrapped_key: string;
};

export type GroupMeshPayload = {
  kem_algorithm: "ML-KEM-768";
  content_nonce: string;
  ciphertext: string;
  recipients: GroupMeshRecipient[];
  signature: string;
};

/** A node that may read a group message or join a group call. */
export type KeyHolder = { node_id: string; kem_public_key: string };

/** A message as the core service sends it; members may be missing or malformed. */
export type ReceivedMessage = Record<string, unknown>;

const noGroupKeyText = "Nessuna chiave incapsulata per questo nodo nel messaggio di gruppo.";

/**
 * Encrypts the content and signs the text `signedPrefix` + its base64 ciphertext. Streamed
 * content is hashed for the signature while it is sealed, never read back.
 */
async function encryptContent(vault: VaultContext, plaintext: MessageContent, signedPrefix: string) {
  const messageKey = randomBytes(32);
  const nonce = randomBytes(gcmNonceLength);
  const contentNonce = toBase64(nonce);
  try {
    if (isByteStream(plaintext)) {
      const signature = await vault.startSignature();
      signature.update(new TextEncoder().encode(signedPrefix));
      const ciphertext = await sealStreamToBase64Blob(messageKey, nonce, plaintext, signature.update);
      return { messageKey, contentNonce, ciphertext, signature: signature.finish() };
    }
    const pieces = await sealTextToBase64(messageKey, nonce, plaintext);
    const signature = await vault.signText([signedPrefix, ...pieces]);
    return { messageKey, contentNonce, ciphertext: joinPieces(pieces), signature };
  } catch (error) {
    messageKey.fill(0);
    throw error;
  }
}

/** Unwraps this node's copy of the message key and decrypts the content with it. */
async function openContent(bundle: NodeKeyBundle, block: KemWrapBlock, message: ReceivedMessage): Promise<string> {
  const messageKey = withKemSecretKey(bundle, (secretKey) => kemUnwrap(block, secretKey, meshLabel));
  return openBase64Text(messageKey, textMember(message, "content_nonce"), contentMember(message, "ciphertext"));
}

/**
 * Candidates in order, skipping empty ids or keys and ids already taken, so the first candidate
 * (this node) always comes first and a repeated member adds nothing.
 */
export function distinctHolders(candidates: Partial<KeyHolder>[]): KeyHolder[] {
  const holders: KeyHolder[] = [];
  for (const candidate of candidates) {
    const nodeId = typeof candidate?.node_id === "string" ? candidate.node_id : "";
    const key = typeof candidate?.kem_public_key === "string" ? candidate.kem_public_key : "";
    if (nodeId === "" || key === "" || holders.some((holder) => holder.node_id === nodeId)) continue;
    holders.push({ node_id: nodeId, kem_public_key: key });
  }
  return holders;
}

export async function encryptMeshPayload<C extends MessageContent>(
  vault: VaultContext,
  sender: string,
  recipient: string,
  recipientKey: string,
  plaintext: C,
): Promise<Sealed<C, MeshPayload>> {
  const bundle = await vault.ensureKeys();
  const { messageKey, contentNonce, ciphertext, signature } = await encryptContent(
    vault,
    plaintext,
    meshSignedPrefix(sender, recipient),
  );
  try {
    const forRecipient = kemWrap(messageKey, recipientKey, meshLabel);
    const forSender = kemWrap(messageKey, bundle.kemPublicKey, meshLabel);
    return {
      kem_algorithm: "ML-KEM-768",
      kem_ciphertext: forRecipient.kemCiphertext,
      wrap_nonce: forRecipient.wrapNonce,
      wrapped_key: forRecipient.wrappedKey,
      content_nonce: contentNonce,
      ciphertext,
      sender_kem_ciphertext: forSender.kemCiphertext,
      sender_wrap_nonce: forSender.wrapNonce,
      sender_wrapped_key: forSender.wrappedKey,
      signature,
    } as Sealed<C, MeshPayload>;
  } finally {
    messageKey.fill(0);
  }
}

/** A record's sender, checked against `signers`: the signature, and the key the record carries. */
function checkSender(message: ReceivedMessage, signers: SignerKeys, signedText: () => TextPieces | null) {
  return checkRegisteredSignature(
    signers,
    textMember(message, "sender_node_id"),
    textMember(message, senderSigningKeyField),
    textMember(message, "signature"),
    signedText,
  );
}

/**
 * This node's wrapped copy of a direct message's key, once the sender is checked against the key
 * registered for it in `signers` (this node's own among them).
 */
export async function checkedMeshKeyBlock(
  message: ReceivedMessage,
  nodeId: string,
  signers: SignerKeys,
): Promise<KemWrapBlock> {
  const sender = textMember(message, "sender_node_id");
  const own = sender === nodeId;
  const pick = (name: string): string => {
    const senderCopy = textMember(message, `sender_${name}`);
    return own && senderCopy !== "" ? senderCopy : textMember(message, name);
  };
  const ciphertext = contentMember(message, "ciphertext");
  await checkSender(message, signers, () => {
    const recipient = textMember(message, "recipient_node_id") || (own ? "" : nodeId);
    return recipient === "" ? null : meshSignedText(sender, recipient, ciphertext);
  });
  return {
    kemCiphertext: pick("kem_ciphertext"),
    wrapNonce: pick("wrap_nonce"),
    wrappedKey: pick("wrapped_key"),
  };
}

export async function decryptMeshMessage(
  vault: VaultContext,
  message: ReceivedMessage,
  nodeId: string,
  signers: SignerKeys,
) {
  const bundle = await vault.ensureKeys();
  const block = await checkedMeshKeyBlock(message, nodeId, withOwnSigner(signers, nodeId, bundle.sigPublicKey));
  return openContent(bundle, block, message);
}

export async function encryptGroupMeshPayload<C extends MessageContent>(
  vault: VaultContext,
  groupId: string,
  sender: string,
  members: Partial<KeyHolder>[],
  plaintext: C,
): Promise<Sealed<C, GroupMeshPayload>> {
  const bundle = await vault.ensureKeys();
  const { messageKey, contentNonce, ciphertext, signature } = await encryptContent(
    vault,
    plaintext,
    groupMeshSignedPrefix(groupId, sender),
  );
  try {
    const holders = distinctHolders([{ node_id: sender, kem_public_key: bundle.kemPublicKey }, ...members]);
    const recipients = holders.map((holder): GroupMeshRecipient => {
      const copy = kemWrap(messageKey, holder.kem_public_key, meshLabel);
      return {
        node_id: holder.node_id,
        kem_algorithm: "ML-KEM-768",
        kem_ciphertext: copy.kemCiphertext,
        wrap_nonce: copy.wrapNonce,
        wrapped_key: copy.wrappedKey,
      };
    });
    return {
      kem_algorithm: "ML-KEM-768",
      content_nonce: contentNonce,
      ciphertext,
      recipients,
      signature,
    } as Sealed<C, GroupMeshPayload>;
  } finally {
    messageKey.fill(0);
  }
}

/** This node's wrapped copy of a group message's key, once the sender is checked against the group's `signers`. */
export async function checkedGroupKeyBlock(
  message: ReceivedMessage,
  nodeId: string,
  signers: SignerKeys,
): Promise<KemWrapBlock> {
  const recipients = Array.isArray(message.recipients) ? message.recipients : [];
  const entry = recipients.find((candidate) => textMember(candidate, "node_id") === nodeId);
  if (entry === undefined) throw new Error(noGroupKeyText);
  const ciphertext = contentMember(message, "ciphertext");
  await checkSender(message, signers, () => {
    const groupId = textMember(message, "group_id");
    return groupId === "" ? null : groupMeshSignedText(groupId, textMember(message, "sender_node_id"), ciphertext);
  });
  return {
    kemCiphertext: textMember(entry, "kem_ciphertext"),
    wrapNonce: textMember(entry, "wrap_nonce"),
    wrappedKey: textMember(entry, "wrapped_key"),
  };
}

export async function decryptGroupMeshMessage(
  vault: VaultContext,
  message: ReceivedMessage,
  nodeId: string,
  signers: SignerKeys,
) {
  const bundle = await vault.ensureKeys();
  const block = await checkedGroupKeyBlock(message, nodeId, withOwnSigner(signers, nodeId, bundle.sigPublicKey));
  return openContent(bundle, block, message);
}
