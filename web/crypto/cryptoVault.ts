import { fromBase64, sanitizeFileName, toBase64 } from "../foundation/codecs";
import type { TextPieces } from "./bulkText";
import { decryptVoiceCallFrame, encryptVoiceCallFrame } from "./callFrames";
import * as calls from "./callKeys";
import * as envelopes from "./documentEnvelopes";
import { type Generations, generations, type Ticket } from "../foundation/generations";
import { MemoryRegistry, type Registration } from "./memoryRegistry";
import * as mesh from "./meshPayloads";
import { signMessage, startSignature } from "./mlDsa";
import { type DeviceIdentity, type NodeKeyBundle, NodeKeys, type PqcKeyStore } from "./nodeKeys";
import type { FileAnswerKind, FileOpening, FilePort, OpenedFile } from "./fileWorker";
import { type DecryptedPreview, openKestraSendAttachment, trackOpenedFile } from "./previews";
import { type SignerKeys, withOwnSigner } from "./signatureChecks";
import { isReservedChallenge } from "./signedTexts";
import type { TextSignature, VaultContext } from "./vaultContext";

const reservedChallengeText = "Sfida rifiutata: il testo è riservato ad altre firme di questo nodo.";
const quorumPrefix = "KESTRAWARD-PQC-NODE-VOTE-V1|";
const notQuorumText = "Trascrizione crittografica Quorum non integra.";

export type CryptoVaultDependencies = {
  keyStore: PqcKeyStore;
  /** The core service's opening of an envelope, a request of the work that needs it. */
  decryptEnvelopeOnServer(ticket: Ticket, envelope: envelopes.DocumentEnvelope): Promise<unknown>;
  /** The generations whose end makes the registry refuse late work; the page's own unless a test gives its own. */
  generations?: Generations;
};

/** All cryptography of the client; the script holds exactly one instance, `cryptoVault`. */
export class CryptoVault {
  private readonly registry: MemoryRegistry;
  /** The registration of the work that opened each file, so its preview belongs to that work's generation. */
  private readonly openedScopes = new WeakMap<Uint8Array, Registration>();
  private readonly nodeKeys: NodeKeys;
  private readonly context: VaultContext;

  constructor(private readonly dependencies: CryptoVaultDependencies) {
    this.registry = new MemoryRegistry(dependencies.generations ?? generations);
    this.nodeKeys = new NodeKeys(dependencies.keyStore);
    this.context = {
      ensureKeys: () => this.ensureKeys(),
      signText: (text) => this.signText(text),
      startSignature: () => this.startSignature(),
      registry: this.registry,
    };
  }

  get activeBuffers(): readonly Uint8Array[] {
    return this.registry.activeBuffers;
  }

  get activeBlobUrls(): readonly string[] {
    return this.registry.activeBlobUrls;
  }

  ensureKeys(): Promise<NodeKeyBundle> {
    return this.nodeKeys.ensureKeys();
  }

  async generateDeviceIdentity(): Promise<DeviceIdentity> {
    const bundle = await this.ensureKeys();
    return {
      publicKemKey: bundle.kemPublicKey,
      publicSigningKey: bundle.sigPublicKey,
    };
  }

  /** Signs a challenge of the core service; texts this node signs for other purposes are refused. */
  async signNodeChallenge(text: string): Promise<string> {
    if (isReservedChallenge(text)) throw new Error(reservedChallengeText);
    return this.signText(text);
  }

  /** Signs a quorum vote transcript, whose fixed parts the quorum dialog has checked. */
  async signQuorumVoteTranscript(transcript: string): Promise<string> {
    if (!transcript.startsWith(quorumPrefix)) throw new Error(notQuorumText);
    return this.signText(transcript);
  }

  /** Both halves of the signature use the bundle of its start, even if the keys change meanwhile. */
  private async startSignature(): Promise<TextSignature> {
    const bundle = await this.ensureKeys();
    const signature = startSignature(fromBase64(bundle.sigPublicKey));
    return {
      update: signature.update,
      finish: () => {
        const secretKey = fromBase64(bundle.sigSecretKey);
        try {
          return toBase64(signature.sign(secretKey));
        } finally {
          secretKey.fill(0);
        }
      },
    };
  }

  private async signText(text: TextPieces): Promise<string> {
    const secretKey = fromBase64((await this.ensureKeys()).sigSecretKey);
    try {
      return toBase64(await signMessage(text, secretKey));
    } finally {
      secretKey.fill(0);
    }
  }

  /** Zero-fills every registered array and revokes every registered URL. */
  clearMemoryCache(): void {
    this.registry.clear();
  }

  /** Wipes one closed preview's bytes and URL only; a running call keeps its key. */
  releasePreview(preview: DecryptedPreview): void {
    this.registry.release([preview.bytes], [preview.blobUrl]);
  }

  /** Zero-fills a call's session key and drops it from the lock list, leaving everything else in place. */
  releaseCallKey(sessionKey: Uint8Array): void {
    this.registry.release([sessionKey], []);
  }

  encryptMeshPayload<C extends mesh.MessageContent>(
    sender: string,
    recipient: string,
    recipientKey: string,
    plaintext: C,
  ) {
    return mesh.encryptMeshPayload(this.context, sender, recipient, recipientKey, plaintext);
  }

  decryptMeshMessage(message: mesh.ReceivedMessage, nodeId: string, signers: SignerKeys): Promise<string> {
    return mesh.decryptMeshMessage(this.context, message, nodeId, signers);
  }

  encryptGroupMeshPayload<C extends mesh.MessageContent>(
    groupId: string,
    sender: string,
    members: Partial<mesh.KeyHolder>[],
    plaintext: C,
  ) {
    return mesh.encryptGroupMeshPayload(this.context, groupId, sender, members, plaintext);
  }

  decryptGroupMeshMessage(message: mesh.ReceivedMessage, nodeId: string, signers: SignerKeys): Promise<string> {
    return mesh.decryptGroupMeshMessage(this.context, message, nodeId, signers);
  }

  openKestraSendAttachment(base64File: string, name: unknown, declaredType?: string): Promise<DecryptedPreview> {
    return openKestraSendAttachment(this.registry, base64File, name, declaredType);
  }

  /**
   * Opens a file answer that the file port holds, away from the page, with this node's ML-KEM key.
   * The file's bytes are tracked from the moment they arrive, so a lock meanwhile wipes them too;
   * bytes that arrive after a lock are wiped and refused. A message's sender is checked against
   * `signers` and this node's own key.
   */
  async openHeldFile(
    held: { port: FilePort; job: number },
    kind: FileAnswerKind,
    nodeId: string,
    signers: SignerKeys,
  ): Promise<FileOpening> {
    const scope = this.registry.scope();
    const keys = await this.keysForHeld(held);
    const opening = await held.port.open(
      held.job,
      kind,
      nodeId,
      withOwnSigner(signers, nodeId, keys.sigPublicKey),
      keys.kemSecretKey,
    );
    if ("opened" in opening) {
      scope.registerBuffer(opening.opened.bytes);
      this.openedScopes.set(opening.opened.bytes, scope);
    }
    return opening;
  }

  /**
   * A copy of a held envelope's data key for the recipient, made where the port holds the envelope:
   * its key copies are tried there, off the page.
   */
  async grantHeldDocumentKey(
    held: { port: FilePort; job: number },
    recipientKey: string,
  ): Promise<envelopes.DocumentKeyGrant> {
    return held.port.grant(held.job, recipientKey, (await this.keysForHeld(held)).kemSecretKey);
  }

  /** This node's signing key and ML-KEM secret key for the port; without them, the held answer is dropped. */
  private async keysForHeld(held: { port: FilePort; job: number }) {
    try {
      const bundle = await this.ensureKeys();
      return { sigPublicKey: bundle.sigPublicKey, kemSecretKey: fromBase64(bundle.kemSecretKey) };
    } catch (error) {
      held.port.drop(held.job);
      throw error;
    }
  }

  /** The preview of a KestraSend file that `openHeldFile` opened. */
  previewOfOpenedFile(file: OpenedFile, name: unknown, declaredType?: string): DecryptedPreview {
    return trackOpenedFile(this.scopeOf(file), file, sanitizeFileName(name), declaredType);
  }

  /** The preview of a document that `openHeldFile` opened, named and typed as `decryptEnvelope` does. */
  previewOfOpenedDocument(file: OpenedFile, documentId: string | number): DecryptedPreview {
    return trackOpenedFile(
      this.scopeOf(file),
      file,
      envelopes.documentFileName(file.filename, documentId),
      file.mimeType,
    );
  }

  // An object URL made after a lock came is refused and revoked, like the bytes it shows.
  private scopeOf(file: OpenedFile): Registration {
    return this.openedScopes.get(file.bytes) ?? this.registry.scope();
  }

  /** The preview of a document that `openHeldFile` found no key copy of, decrypted by the core service. */
  previewOfServerDecryptedDocument(
    ticket: Ticket,
    envelope: envelopes.DocumentEnvelope,
    documentId: string | number,
  ): Promise<DecryptedPreview> {
    return envelopes.serverDecryptedPreview(this.context, envelope, documentId, this.serverOpening(ticket));
  }

  private serverOpening(ticket: Ticket): envelopes.EnvelopeDecryptRequest {
    return (envelope) => this.dependencies.decryptEnvelopeOnServer(ticket, envelope);
  }

  tryUnwrapDataKeyFromBlock(copy: unknown, secretKey: Uint8Array): Uint8Array | null {
    return envelopes.tryUnwrapDataKeyFromBlock(copy, secretKey);
  }

  unwrapEnvelopeDataKey(envelope: envelopes.DocumentEnvelope, secretKey: Uint8Array): Uint8Array | null {
    return envelopes.unwrapEnvelopeDataKey(envelope, secretKey);
  }

  decryptEnvelope(
    ticket: Ticket,
    envelope: envelopes.DocumentEnvelope,
    documentId: string | number,
  ): Promise<DecryptedPreview> {
    return envelopes.decryptEnvelope(this.context, envelope, documentId, this.serverOpening(ticket));
  }

  decryptDocument(
    ticket: Ticket,
    envelope: envelopes.DocumentEnvelope,
    documentId: string | number,
  ): Promise<DecryptedPreview> {
    return this.decryptEnvelope(ticket, envelope, documentId);
  }

  wrapDocumentKeyForRecipient(envelope: envelopes.DocumentEnvelope, recipientKey: string) {
    return envelopes.wrapDocumentKeyForRecipient(this.context, envelope, recipientKey);
  }

  createVoiceCallOffer(caller: string, callee: string, calleeKey: string): Promise<calls.VoiceCallOffer> {
    return calls.createVoiceCallOffer(this.context, caller, callee, calleeKey);
  }

  createGroupVoiceCallOffer(groupId: string, caller: string, members: Partial<mesh.KeyHolder>[]) {
    return calls.createGroupVoiceCallOffer(this.context, groupId, caller, members);
  }

  deriveVoiceCallSessionKey(
    call: calls.CallRecord,
    nodeId: string,
    signers: SignerKeys,
  ): Promise<calls.CallSessionKey> {
    return calls.deriveVoiceCallSessionKey(this.context, call, nodeId, signers);
  }

  signVoiceCallAnswer(callId: string, nodeId: string): Promise<string> {
    return calls.signVoiceCallAnswer(this.context, callId, nodeId);
  }

  encryptVoiceCallFrame(sessionKey: Uint8Array, base64Chunk: string) {
    return encryptVoiceCallFrame(sessionKey, base64Chunk);
  }

  decryptVoiceCallFrame(sessionKey: Uint8Array, nonce: string, ciphertext: string): Uint8Array {
    return decryptVoiceCallFrame(sessionKey, nonce, ciphertext);
  }
}
