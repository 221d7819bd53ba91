// Records a core service could forge, against the real crypto: what the chat shows of each. A
// record is shown only when its sender is the node it claims, as this node has that node's key.
import { beforeAll, describe, expect, it } from "vitest";
import type { FilePort } from "../crypto/fileWorker";
import { openFileAnswer } from "../crypto/fileWorker/fileOpening";
import { testNode, type TestNode } from "../crypto/testFixtures";
import type { MeshGroup } from "../requests/groups";
import type { MeshPeer } from "../requests/mesh";
import { callSignersOf } from "../voice/callSigners";
import { groupSigners, isOfGroupChat, isOfPeerChat, peerSigners } from "./conversationScope";
import { decryptConversation } from "./decryptPass";
import type { ChatMessage } from "./messagingState";

// Bea reads; Ana is her contact and fellow member, Cai a contact in another chat, Mallory known to no list.
let [bea, ana, cai, mallory] = [] as TestNode[];
let anaPeer: MeshPeer;
let group: MeshGroup;
beforeAll(async () => {
  [bea, ana, cai, mallory] = await Promise.all(["bea", "ana", "cai", "mallory"].map((id) => testNode(id)));
  const listed = (node: TestNode) => ({
    node_id: node.id,
    kem_public_key: node.kemPublicKey,
    kv_public_key: node.sigPublicKey,
  });
  anaPeer = listed(ana);
  group = { id: "g1", creator_node_id: "ana", members: [listed(bea), listed(ana), listed(cai)] };
});

const cannotOpen = "[cannot be opened]";
const kinds = {
  message: { content: () => "ci vediamo alle 18", metadata: undefined },
  "voice note": {
    content: () => JSON.stringify({ isVoice: true, filename: "voce.wav", mimeType: "audio/wav", base64: "UklGRg==" }),
    metadata: { filename: "voce.wav", mime_type: "audio/wav", size: 4, is_voice: true as const },
  },
  file: {
    content: () => JSON.stringify({ filename: "conto.pdf", mimeType: "application/pdf", base64: "JVBERi0=" }),
    metadata: { filename: "conto.pdf", mime_type: "application/pdf", size: 5 },
  },
};
type Kind = keyof typeof kinds;

/** How a record is forged: who seals and signs it, whom it names, which key it carries. */
interface Forgery {
  signer: () => TestNode;
  sender?: string;
  recipient?: string;
  carried?: () => string;
  unsigned?: boolean;
}

const rows: [string, "shown" | "refused" | "dropped", Forgery][] = [
  ["the registered sender's record with its key", "shown", { signer: () => ana, carried: () => ana.sigPublicKey }],
  ["the registered sender's record carrying no key", "shown", { signer: () => ana }],
  ["the registered sender's record without signature", "shown", { signer: () => ana, unsigned: true }],
  [
    "a record signed by another carrying its key",
    "refused",
    { signer: () => mallory, carried: () => mallory.sigPublicKey },
  ],
  [
    "a record without signature carrying another's key",
    "refused",
    { signer: () => mallory, carried: () => mallory.sigPublicKey, unsigned: true },
  ],
  ["a record signed by another carrying no key", "refused", { signer: () => mallory }],
  [
    "another conversation's record, sent by a contact",
    "dropped",
    { signer: () => cai, sender: "cai", carried: () => cai.sigPublicKey },
  ],
  [
    "another conversation's record, sent to another node",
    "dropped",
    { signer: () => ana, recipient: "cai", carried: () => ana.sigPublicKey },
  ],
];

let counter = 0;
/** The record around a payload, with the key it carries and its signature as the forgery has them. */
function forgedRecord(kind: Kind, forgery: Forgery, fields: object): ChatMessage {
  return {
    id: `m${(counter += 1)}`,
    sender_node_name: "Ana",
    created_at: "2026-01-01T10:00:00Z",
    message_type: kind === "message" ? "chat" : "kestrasend",
    ...(kinds[kind].metadata ? { metadata: kinds[kind].metadata } : {}),
    ...fields,
    ...(forgery.carried ? { sender_kv_public_key: forgery.carried() } : {}),
    ...(forgery.unsigned ? { signature: "" } : {}),
  } as ChatMessage;
}

async function directRecord(kind: Kind, forgery: Forgery): Promise<ChatMessage> {
  const sender = forgery.sender ?? "ana";
  const recipient = forgery.recipient ?? "bea";
  const recipientKey = recipient === "bea" ? bea.kemPublicKey : cai.kemPublicKey;
  const payload = await forgery
    .signer()
    .vault.encryptMeshPayload(sender, recipient, recipientKey, kinds[kind].content());
  return forgedRecord(kind, forgery, { sender_node_id: sender, recipient_node_id: recipient, ...payload });
}

async function groupRecord(kind: Kind, forgery: Forgery): Promise<ChatMessage> {
  const sender = forgery.sender ?? "ana";
  const groupId = forgery.recipient === "cai" ? "g2" : "g1";
  const members = [{ node_id: "bea", kem_public_key: bea.kemPublicKey }];
  const payload = await forgery.signer().vault.encryptGroupMeshPayload(groupId, sender, members, kinds[kind].content());
  return forgedRecord(kind, forgery, {
    group_id: forgery.sender === "cai" ? "g3" : groupId,
    sender_node_id: sender,
    ...payload,
  });
}

/** A file opened as the chat opens one: fetched whole, handed to the vault, opened where the port holds it. */
function heldAnswer(record: ChatMessage): { port: FilePort; job: number } {
  const answer = new TextEncoder().encode(JSON.stringify({ message: record }));
  const port = {
    open: (_job, kind, nodeId, signers, kemSecretKey) => openFileAnswer(answer, kind, nodeId, signers, kemSecretKey),
    drop: () => undefined,
  } as Pick<FilePort, "open" | "drop">;
  return { port: port as FilePort, job: 1 };
}

/** What the open chat shows of the record: its text, the placeholder, or nothing when it is dropped. */
async function shownOf(kind: Kind, record: ChatMessage, inGroup: boolean): Promise<string> {
  const belongs = inGroup ? isOfGroupChat(record, group.id) : isOfPeerChat(record, "bea", anaPeer.node_id);
  if (!belongs) return "dropped";
  const signers = inGroup ? groupSigners(group) : peerSigners(anaPeer);
  const open = async (message: ChatMessage) => {
    if (kind !== "file") {
      return inGroup
        ? bea.vault.decryptGroupMeshMessage(message, "bea", signers)
        : bea.vault.decryptMeshMessage(message, "bea", signers);
    }
    const opening = await bea.vault.openHeldFile(heldAnswer(message), inGroup ? "group" : "mesh", "bea", signers);
    if (!("opened" in opening)) throw new Error("not opened");
    return opening.opened.filename;
  };
  const { texts } = await decryptConversation([record], { texts: new Map(), ciphertexts: new Map() }, open, cannotOpen);
  // a file is opened on a click: the same check, one message
  return kind === "file" ? await open(record).catch(() => cannotOpen) : (texts.get(record.id) ?? "");
}

describe.each(["direct chat", "group"])("a forged record in a %s", (where) => {
  const inGroup = where === "group";
  describe.each(Object.keys(kinds) as Kind[])("as a %s", (kind) => {
    it.each(rows)("%s is %s", async (_, expected, forgery) => {
      const record = await (inGroup ? groupRecord(kind, forgery) : directRecord(kind, forgery));
      const shown = await shownOf(kind, record, inGroup);
      const opened = kind === "file" ? "conto.pdf" : kinds[kind].content();
      expect(shown).toBe(expected === "shown" ? opened : expected === "refused" ? cannotOpen : "dropped");
    });
  });
});

describe("a forged call offer", () => {
  const groups = () => [group];
  async function offer(forgery: Forgery, inGroup: boolean) {
    const caller = forgery.sender ?? "ana";
    const made = inGroup
      ? await forgery
          .signer()
          .vault.createGroupVoiceCallOffer("g1", caller, [{ node_id: "bea", kem_public_key: bea.kemPublicKey }])
      : await forgery.signer().vault.createVoiceCallOffer(caller, "bea", bea.kemPublicKey);
    const { sessionKey, fingerprint, ...sent } = made;
    sessionKey.fill(0);
    return {
      id: "call-1",
      caller_node_id: caller,
      callee_node_id: inGroup ? "group:g1" : "bea",
      ...(inGroup ? { group_id: "g1" } : {}),
      ...sent,
      fingerprint,
      ...(forgery.carried ? { caller_kv_public_key: forgery.carried() } : {}),
      ...(forgery.unsigned ? { offer_signature: "" } : {}),
    };
  }

  it.each([false, true])("is joined only when its caller is the registered one (group call: %s)", async (inGroup) => {
    const cases: [string, Forgery, boolean][] = [
      ["the caller's own offer", { signer: () => ana, carried: () => ana.sigPublicKey }, true],
      ["the caller's own offer without signature", { signer: () => ana, unsigned: true }, true],
      ["signed by another carrying its key", { signer: () => mallory, carried: () => mallory.sigPublicKey }, false],
      [
        "without signature carrying another's key",
        { signer: () => mallory, carried: () => mallory.sigPublicKey, unsigned: true },
        false,
      ],
      ["signed by another carrying no key", { signer: () => mallory }, false],
      [
        "from a node in no list",
        { signer: () => mallory, sender: "mallory", carried: () => mallory.sigPublicKey },
        false,
      ],
    ];
    for (const [name, forgery, joined] of cases) {
      const call = await offer(forgery, inGroup);
      const signers = callSignersOf(call, [anaPeer], groups());
      const derived = await bea.vault.deriveVoiceCallSessionKey(call, "bea", signers).then(
        () => true,
        () => false,
      );
      expect({ name, derived }).toEqual({ name, derived: joined });
    }
  });

  it("of a group not yet in the group list is joined when its caller is a contact, and refused when forged", async () => {
    for (const [forgery, joined] of [
      [{ signer: () => ana, carried: () => ana.sigPublicKey }, true],
      [{ signer: () => mallory, carried: () => mallory.sigPublicKey }, false],
    ] as [Forgery, boolean][]) {
      const call = await offer(forgery, true);
      const signers = callSignersOf(call, [anaPeer], []);
      const derived = await bea.vault.deriveVoiceCallSessionKey(call, "bea", signers).then(
        () => true,
        () => false,
      );
      expect(derived).toBe(joined);
    }
  });
});
