import type { TextPieces } from "./bulkText";
import type { MemoryRegistry } from "./memoryRegistry";
import type { NodeKeyBundle } from "./nodeKeys";

/** A signature by this node over a text given in slices of its UTF-8 bytes; `finish` gives its base64. */
export type TextSignature = {
  update: (bytes: Uint8Array) => void;
  finish: () => string;
};

/** What the operations of the vault share: the key bundle, the node's signature and the registry. */
export type VaultContext = {
  ensureKeys: () => Promise<NodeKeyBundle>;
  /** Base64 ML-DSA-65 signature of a text by this node, with no check of the text. */
  signText: (text: TextPieces) => Promise<string>;
  /** The same signature for a text fed in slices while it is made. */
  startSignature: () => Promise<TextSignature>;
  registry: MemoryRegistry;
};
