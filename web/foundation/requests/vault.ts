// The page's one crypto vault, keeping the node's keys in the secure store and
// asking the core service to open envelopes this node holds no key copy for.
import { CryptoVault } from "../../crypto/cryptoVault";
import type { NodeKeyBundle } from "../../crypto/nodeKeys";
import { loadPqcKeys, savePqcKeys } from "../desktopBridge";
import { decryptEnvelopeOnServer } from "./envelope";

export const cryptoVault = new CryptoVault({
  keyStore: { load: () => loadPqcKeys<NodeKeyBundle>(), save: (bundle) => savePqcKeys(bundle) },
  decryptEnvelopeOnServer,
});
