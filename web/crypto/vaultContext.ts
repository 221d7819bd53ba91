import type { TextPieces } from "./bulkText";
import type { MemoryRegistry } from "./memoryRegistry";
import type { NodeKeyBundle } from "./nodeKeys";

/** What the operations of the vault share: the key bundle, the node's signature and the registry. */
export type VaultContext = {
  ensureKeys: () => Promise<NodeKeyBundle>;
  /** Base64 ML-DSA-65 signature of a text by this node, with no check of the text. */
  signText: (text: TextPieces) => Promise<string>;
  registry: MemoryRegistry;
};
