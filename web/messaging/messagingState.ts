import type { GroupMessage, MeshGroup } from "../requests/groups";
import type { MeshMessage, MeshPeer } from "../requests/mesh";

export type ChatFilter = "all" | "unread" | "online" | "groups";

/** A message of either kind as the conversation shows it. */
export type ChatMessage = MeshMessage | GroupMessage;

/** The chat tab's state: the list controls, the open chat with its older pages, the composer. */
export interface MessagingState {
  chatSearchText: string;
  chatFilter: ChatFilter;
  pinnedChats: readonly string[];
  /** The record captured when the direct chat was opened; later polls do not replace it. */
  selectedPeer: MeshPeer | null;
  selectedGroup: MeshGroup | null;
  olderPeerMessages: readonly MeshMessage[];
  olderGroupMessages: readonly GroupMessage[];
  olderPeerPagesLoaded: boolean;
  olderGroupPagesLoaded: boolean;
  olderPeerHasMore: boolean;
  olderGroupHasMore: boolean;
  loadingOlder: boolean;
  /** Message id to plaintext, or to the placeholder of a message this node cannot read. Memory only. */
  decryptedTexts: ReadonlyMap<string, string>;
  /** Message id to the ciphertext its `decryptedTexts` entry was made from. */
  decryptedCiphertexts: ReadonlyMap<string, string>;
  lastScrolledMessageId: string | null;
  composerText: string;
  editingMessage: ChatMessage | null;
  sendingMessage: boolean;
  /** How far the file being sent has come, in whole percent; null while no file is being sent. */
  sendingFilePercent: number | null;
  /** Message id of each file being fetched and opened, to how much of it was read (null: unknown). */
  openingFiles: ReadonlyMap<string, number | null>;
  recordingVoice: boolean;
}

export function initialMessagingState(pinnedChats: readonly string[] = []): MessagingState {
  return {
    chatSearchText: "",
    chatFilter: "all",
    pinnedChats,
    selectedPeer: null,
    selectedGroup: null,
    ...emptyPaging(),
    loadingOlder: false,
    decryptedTexts: new Map(),
    decryptedCiphertexts: new Map(),
    composerText: "",
    editingMessage: null,
    sendingMessage: false,
    sendingFilePercent: null,
    openingFiles: new Map(),
    recordingVoice: false,
  };
}

/** What opening another chat discards: the older pages, their flags and an edit in progress. */
export function emptyPaging() {
  return {
    olderPeerMessages: [],
    olderGroupMessages: [],
    olderPeerPagesLoaded: false,
    olderGroupPagesLoaded: false,
    olderPeerHasMore: false,
    olderGroupHasMore: false,
    editingMessage: null,
    lastScrolledMessageId: null,
  } satisfies Partial<MessagingState>;
}

/** The group a message was sent in; "" for a message between two nodes. */
export function groupIdOf(message: ChatMessage): string {
  return "group_id" in message && typeof message.group_id === "string" ? message.group_id : "";
}

/** A copy of `map` with `entries` set over it; ids from answers are keys like any other. */
export function withEntries<V>(map: ReadonlyMap<string, V>, entries: Iterable<readonly [string, V]>) {
  return new Map<string, V>([...map, ...entries]);
}

/** How far the file of this message is being opened; undefined when it is not being opened. */
export function openingOf(openingFiles: MessagingState["openingFiles"], id: string): number | null | undefined {
  return openingFiles.has(id) ? openingFiles.get(id) : undefined;
}

/**
 * What a lock or the end of a session empties: every decrypted text, the openings, sends and page loads the lock
 * ended (their work no longer writes), and the composer, which may hold a decrypted text being edited or a dictation.
 */
export function messagingWipe() {
  return {
    decryptedTexts: new Map(),
    decryptedCiphertexts: new Map(),
    openingFiles: new Map(),
    sendingMessage: false,
    sendingFilePercent: null,
    loadingOlder: false,
    composerText: "",
    editingMessage: null,
  } satisfies Partial<MessagingState>;
}

/** What the end of a session empties beside that: the open chat, its pages and the composer. */
export function messagingSessionWipe() {
  return {
    ...messagingWipe(),
    ...emptyPaging(),
    chatSearchText: "",
    chatFilter: "all",
    selectedPeer: null,
    selectedGroup: null,
  } satisfies Partial<MessagingState>;
}
