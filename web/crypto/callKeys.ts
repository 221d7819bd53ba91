import { sha256 } from "@noble/hashes/sha2.js";
import { randomBytes, toHex } from "../foundation/codecs";
import { requireLiveKey } from "./callFrames";
import { callLabel, type KemWrapBlock, kemUnwrap, kemWrap } from "./kemWrap";
import { distinctHolders, type KeyHolder } from "./meshPayloads";
import { withKemSecretKey } from "./nodeKeys";
import {
  calleeSigningKeyField,
  callerSigningKeyField,
  checkRegisteredSignature,
  type SignerKeys,
  textMember,
  withOwnSigner,
} from "./signatureChecks";
import { callAnswerSignedText, callOfferSignedText, groupCallOfferSignedText } from "./signedTexts";
import type { VaultContext } from "./vaultContext";

type CopyFields = {
  kem_ciphertext: string;
  wrap_nonce: string;
  wrapped_key: string;
};
type CallerCopyFields = {
  caller_kem_ciphertext: string;
  caller_wrap_nonce: string;
  caller_wrapped_key: string;
};

export type CallRecipient = {
  node_id: string;
  recipient_node_id: string;
  kem_algorithm: "ML-KEM-768";
} & CopyFields;

export type VoiceCallOffer = { kem_algorithm: "ML-KEM-768" } & CopyFields &
  CallerCopyFields & {
    recipients?: CallRecipient[];
    offer_signature: string;
    sessionKey: Uint8Array;
    fingerprint: string;
  };

export type CallSessionKey = { sessionKey: Uint8Array; fingerprint: string };

/** A call record as the core service sends it; members may be missing or malformed. */
export type CallRecord = Record<string, unknown>;

const noCallKeyText = "Nessuna chiave di sessione PQC per questo nodo nella chiamata di gruppo.";

/** First 16 upper-case hexadecimal digits of SHA-256(key) as "XXXX · XXXX · XXXX · XXXX". */
export function sessionKeyFingerprint(sessionKey: Uint8Array): string {
  const hex = toHex(sha256(sessionKey).subarray(0, 8)).toUpperCase();
  return [0, 4, 8, 12].map((at) => hex.slice(at, at + 4)).join(" \u00b7 ");
}

const copyFields = (block: KemWrapBlock): CopyFields => ({
  kem_ciphertext: block.kemCiphertext,
  wrap_nonce: block.wrapNonce,
  wrapped_key: block.wrappedKey,
});

const callerCopyFields = (copy: CopyFields): CallerCopyFields => ({
  caller_kem_ciphertext: copy.kem_ciphertext,
  caller_wrap_nonce: copy.wrap_nonce,
  caller_wrapped_key: copy.wrapped_key,
});

/**
 * A fresh session key, registered at once so that a lock during the offer wipes it; when the offer
 * fails the key is wiped and forgotten.
 */
async function withSessionKey<T>(vault: VaultContext, build: (sessionKey: Uint8Array) => Promise<T>): Promise<T> {
  const sessionKey = randomBytes(32);
  vault.registry.registerBuffer(sessionKey);
  try {
    return await build(sessionKey);
  } catch (error) {
    vault.registry.release([sessionKey], []);
    throw error;
  }
}

export async function createVoiceCallOffer(
  vault: VaultContext,
  caller: string,
  callee: string,
  calleeKey: string,
): Promise<VoiceCallOffer> {
  const bundle = await vault.ensureKeys();
  return withSessionKey(vault, async (sessionKey) => {
    const forCallee = copyFields(kemWrap(sessionKey, calleeKey, callLabel));
    const forCaller = copyFields(kemWrap(sessionKey, bundle.kemPublicKey, callLabel));
    return {
      kem_algorithm: "ML-KEM-768",
      ...forCallee,
      ...callerCopyFields(forCaller),
      offer_signature: await vault.signText(callOfferSignedText(caller, callee, forCallee.kem_ciphertext)),
      sessionKey,
      fingerprint: sessionKeyFingerprint(sessionKey),
    };
  });
}

export async function createGroupVoiceCallOffer(
  vault: VaultContext,
  groupId: string,
  caller: string,
  members: Partial<KeyHolder>[],
): Promise<VoiceCallOffer> {
  const bundle = await vault.ensureKeys();
  return withSessionKey(vault, async (sessionKey) => {
    const holders = distinctHolders([{ node_id: caller, kem_public_key: bundle.kemPublicKey }, ...members]);
    const recipients = holders.map((holder): CallRecipient => ({
      node_id: holder.node_id,
      recipient_node_id: holder.node_id,
      kem_algorithm: "ML-KEM-768",
      ...copyFields(kemWrap(sessionKey, holder.kem_public_key, callLabel)),
    }));
    const own = recipients.find((entry) => entry.node_id === caller) ?? recipients[0];
    const top: CopyFields = own
      ? {
          kem_ciphertext: own.kem_ciphertext,
          wrap_nonce: own.wrap_nonce,
          wrapped_key: own.wrapped_key,
        }
      : { kem_ciphertext: "", wrap_nonce: "", wrapped_key: "" };
    return {
      kem_algorithm: "ML-KEM-768",
      ...top,
      ...callerCopyFields(top),
      recipients,
      offer_signature: await vault.signText(groupCallOfferSignedText(groupId, caller)),
      sessionKey,
      fingerprint: sessionKeyFingerprint(sessionKey),
    };
  });
}

/** The group a call rings in; "" for a call between two nodes. */
export function callGroupIdOf(call: CallRecord): string {
  const callee = textMember(call, "callee_node_id");
  return textMember(call, "group_id") || (callee.startsWith("group:") ? callee.slice("group:".length) : "");
}

/**
 * The caller is checked against its registered key in `signers`; so is the callee of a direct call
 * once it carries an answer or a key, since only a direct call names the node that answered.
 */
async function checkCallSignatures(call: CallRecord, signers: SignerKeys): Promise<void> {
  const caller = textMember(call, "caller_node_id");
  const callee = textMember(call, "callee_node_id");
  const groupId = callGroupIdOf(call);
  const hasRecipients = Array.isArray(call.recipients) && call.recipients.length > 0;
  const offerSignature = textMember(call, "offer_signature");
  await checkRegisteredSignature(signers, caller, textMember(call, callerSigningKeyField), offerSignature, () => {
    if (groupId !== "") return groupCallOfferSignedText(groupId, caller);
    return hasRecipients ? null : callOfferSignedText(caller, callee, textMember(call, "kem_ciphertext"));
  });
  const answerSignature = textMember(call, "answer_signature");
  const calleeKey = textMember(call, calleeSigningKeyField);
  if (groupId !== "" || hasRecipients || (answerSignature === "" && calleeKey === "")) return;
  await checkRegisteredSignature(signers, callee, calleeKey, answerSignature, () =>
    callAnswerSignedText(textMember(call, "id"), callee),
  );
}

function ownCopy(call: CallRecord, nodeId: string): KemWrapBlock {
  const recipients = Array.isArray(call.recipients) ? call.recipients : [];
  let source: unknown = call;
  let prefix = "";
  if (recipients.length > 0) {
    source = recipients.find(
      (entry) => textMember(entry, "node_id") === nodeId || textMember(entry, "recipient_node_id") === nodeId,
    );
    if (source === undefined) throw new Error(noCallKeyText);
  } else if (textMember(call, "caller_node_id") === nodeId) {
    prefix = "caller_";
  }
  return {
    kemCiphertext: textMember(source, `${prefix}kem_ciphertext`),
    wrapNonce: textMember(source, `${prefix}wrap_nonce`),
    wrappedKey: textMember(source, `${prefix}wrapped_key`),
  };
}

/** The call's session key, once its caller (and callee) are checked against the keys registered for them. */
export async function deriveVoiceCallSessionKey(
  vault: VaultContext,
  call: CallRecord,
  nodeId: string,
  signers: SignerKeys,
): Promise<CallSessionKey> {
  const scope = vault.registry.scope();
  const bundle = await vault.ensureKeys();
  const block = ownCopy(call, nodeId);
  await checkCallSignatures(call, withOwnSigner(signers, nodeId, bundle.sigPublicKey));
  const sessionKey = withKemSecretKey(bundle, (secretKey) => kemUnwrap(block, secretKey, callLabel));
  requireLiveKey(sessionKey);
  scope.registerBuffer(sessionKey);
  return { sessionKey, fingerprint: sessionKeyFingerprint(sessionKey) };
}

export function signVoiceCallAnswer(vault: VaultContext, callId: string, nodeId: string): Promise<string> {
  return vault.signText(callAnswerSignedText(callId, nodeId));
}
