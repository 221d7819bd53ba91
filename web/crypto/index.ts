import { loadPqcKeys, savePqcKeys } from "../foundation/desktopBridge";
import { decryptEnvelopeOnServer } from "./envelopeFallback";
import { CryptoVault } from "./cryptoVault";
import type { NodeKeyBundle } from "./nodeKeys";

export type { CallFrame } from "./callFrames";
export type { CallRecord, CallSessionKey, VoiceCallOffer } from "./callKeys";
export type { CryptoVault } from "./cryptoVault";
export type { DocumentEnvelope, DocumentKeyGrant } from "./documentEnvelopes";
export type { GroupMeshPayload, KeyHolder, MeshPayload, ReceivedMessage } from "./meshPayloads";
export type { DeviceIdentity, NodeKeyBundle } from "./nodeKeys";
export type { DecryptedPreview } from "./previews";

/** The script's one crypto vault: keys in the secure store, envelope fallback through the core service. */
export const cryptoVault = new CryptoVault({
  keyStore: {
    load: () => loadPqcKeys<NodeKeyBundle>(),
    save: (bundle) => savePqcKeys(bundle),
  },
  decryptEnvelopeOnServer,
});
