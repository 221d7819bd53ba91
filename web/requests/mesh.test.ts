import { generations } from "../foundation/generations";
import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import {
  deleteMeshMessage,
  editMeshText,
  fetchMeshMessage,
  openMeshFile,
  listMeshMessages,
  listMeshPeers,
  type MeshMessage,
  type WholeMeshMessage,
  type MeshPeer,
  sendMeshFile,
  sendMeshText,
  sendMeshVoice,
} from "./mesh";
import { voiceNoteFileName } from "./messagePayloads";
import { failure, type StandIn, type TestNode, withStandIn } from "./testing/standIn";
import { cryptoVault } from "../crypto";
import { signerKeysOf } from "../crypto/signatureChecks";

let standIn: StandIn;
let ana: TestNode;
let bea: TestNode;
let beaPeer: MeshPeer;

withStandIn(async (started) => {
  standIn = started;
  bea = await standIn.newNode("bea");
  ana = await standIn.newNode("ana");
  await standIn.befriend(ana, bea);
  beaPeer = (await listMeshPeers(generations.ticket(), ana.node.id))[0];
});

const payloadFields = [
  "kem_algorithm",
  "kem_ciphertext",
  "wrap_nonce",
  "wrapped_key",
  "content_nonce",
  "ciphertext",
  "sender_kem_ciphertext",
  "sender_wrap_nonce",
  "sender_wrapped_key",
  "signature",
];

/** Reads a message as the given node. */
async function readAs(node: TestNode, message: MeshMessage | WholeMeshMessage): Promise<string> {
  standIn.actAs(node);
  return cryptoVault.decryptMeshMessage(message, node.node.id, await contactKeys(node));
}

/** The signing keys a node holds for its contacts' nodes. */
async function contactKeys(node: TestNode) {
  return signerKeysOf(await listMeshPeers(generations.ticket(), node.node.id));
}

describe("peers", () => {
  it("lists the contact's node with its keys, and sends no query without a node id", async () => {
    expect(beaPeer).toMatchObject({ node_id: bea.node.id, owner_email: bea.email, runtime_status: "online" });
    expect(beaPeer.kem_public_key).toBeTruthy();
    expect(beaPeer.kv_public_key).toBeTruthy();
    expect((await standIn.lastRequest()).query).toEqual({ my_node_id: ana.node.id });
    await listMeshPeers(generations.ticket());
    expect((await standIn.lastRequest()).query).toEqual({});
  });

  it("takes an answer without `peers` as an empty list", async () => {
    await standIn.inject({ path: "/api/mesh/peers", status: 200, body: {} });
    expect(await listMeshPeers(generations.ticket(), ana.node.id)).toEqual([]);
  });

  it("counts unread messages until the recipient fetches its page", async () => {
    standIn.actAs(bea);
    const anaPeer = (await listMeshPeers(generations.ticket(), bea.node.id)).find(
      (peer) => peer.node_id === ana.node.id,
    ) as MeshPeer;
    await sendMeshText(generations.ticket(), bea.node.id, anaPeer, "one");
    await sendMeshText(generations.ticket(), bea.node.id, anaPeer, "two");
    standIn.actAs(ana);
    expect((await listMeshPeers(generations.ticket(), ana.node.id))[0]).toMatchObject({
      unread_count: 2,
      last_message_type: "chat",
    });
    await listMeshMessages(generations.ticket(), ana.node.id, bea.node.id);
    expect((await listMeshPeers(generations.ticket(), ana.node.id))[0].unread_count).toBe(0);
  });
});

describe("pages", () => {
  it("asks with the ids, omit_drop_ciphertext, limit 10 and no `before`", async () => {
    await listMeshMessages(generations.ticket(), ana.node.id, bea.node.id);
    expect((await standIn.lastRequest()).query).toEqual({
      node_id: ana.node.id,
      peer_node_id: bea.node.id,
      omit_drop_ciphertext: "true",
      limit: "10",
    });
  });

  it.each([
    ["10 messages and no has_more", { messages: Array(10).fill({}) }, true],
    ["9 messages and no has_more", { messages: Array(9).fill({}) }, false],
    ["10 messages and has_more false", { messages: Array(10).fill({}), has_more: false }, false],
    ["no messages member", {}, false],
  ])("reads hasMore from %s", async (_case, body, hasMore) => {
    await standIn.inject({ path: "/api/mesh/messages", status: 200, body });
    expect((await listMeshMessages(generations.ticket(), ana.node.id, bea.node.id)).hasMore).toBe(hasMore);
  });

  it("keeps the newest messages it asked for of a page that sent more, and says older ones exist", async () => {
    const messages = Array.from({ length: 3000 }, (_, i) => ({ id: `m${i}`, created_at: `t${i}` }));
    await standIn.inject({ path: "/api/mesh/messages", status: 200, body: { messages, has_more: false } });
    const page = await listMeshMessages(generations.ticket(), ana.node.id, bea.node.id);
    expect(page.messages.map((message) => message.id)).toEqual(messages.slice(-10).map((message) => message.id));
    expect(page.hasMore).toBe(true);
  });

  it("pages strictly before the oldest message shown, oldest first, without gaps or repeats", async () => {
    const sent: string[] = [];
    for (let i = 0; i < 13; i += 1)
      sent.push((await sendMeshText(generations.ticket(), ana.node.id, beaPeer, `page ${i}`)).id);
    const everything = (
      await listMeshMessages(generations.ticket(), ana.node.id, bea.node.id, { limit: 100 })
    ).messages.map((m) => m.id);
    const seen: string[] = [];
    let page = await listMeshMessages(generations.ticket(), ana.node.id, bea.node.id, { limit: 5 });
    for (;;) {
      seen.unshift(...page.messages.map((message) => message.id));
      const times = page.messages.map((message) => message.created_at);
      expect([...times].sort()).toEqual(times);
      if (!page.hasMore) break;
      page = await listMeshMessages(generations.ticket(), ana.node.id, bea.node.id, { limit: 5, before: times[0] });
      expect((await standIn.lastRequest()).query.before).toBe(times[0]);
    }
    expect(seen).toEqual(everything);
    expect(seen.slice(-13)).toEqual(sent);
  });

  it.each([
    ["a limit of 0", { limit: 0 }],
    ["a `before` that is not a time", { before: "yesterday" }],
  ])("hands over the 400 for %s", async (_case, options) => {
    const error = await failure(listMeshMessages(generations.ticket(), ana.node.id, bea.node.id, options));
    expect(error?.response?.status).toBe(400);
  });
});

describe("texts", () => {
  it("posts the clear fields and the ten payload fields in order; both ends decrypt", async () => {
    const message = await sendMeshText(generations.ticket(), ana.node.id, beaPeer, "ciao Bea");
    const sent = await standIn.lastRequest();
    expect(Object.keys(sent.body)).toEqual(["sender_node_id", "recipient_node_id", "message_type", ...payloadFields]);
    expect(sent.body).toMatchObject({
      sender_node_id: ana.node.id,
      recipient_node_id: bea.node.id,
      message_type: "chat",
    });
    expect(message.sender_kv_public_key).toBeTruthy();
    expect(await readAs(bea, message)).toBe("ciao Bea");
    expect(await readAs(ana, message)).toBe("ciao Bea");
  });

  it("edits with a completely new payload and no type or recipient; the message keeps its id", async () => {
    const original = await sendMeshText(generations.ticket(), ana.node.id, beaPeer, "first");
    const edited = await editMeshText(generations.ticket(), original.id, ana.node.id, beaPeer, "second");
    const sent = await standIn.lastRequest();
    expect([sent.method, sent.path]).toEqual(["PUT", `/api/mesh/messages/${original.id}`]);
    expect(Object.keys(sent.body)).toEqual(["node_id", "sender_node_id", ...payloadFields]);
    expect(sent.body.signature).not.toBe(original.signature);
    expect(sent.body.kem_ciphertext).not.toBe(original.kem_ciphertext);
    expect(edited).toMatchObject({ id: original.id, created_at: original.created_at, metadata: { edited: true } });
    expect(await readAs(bea, edited)).toBe("second");
    const refused = await failure(
      editMeshText(
        generations.ticket(),
        original.id,
        bea.node.id,
        { node_id: ana.node.id, kem_public_key: beaPeer.kem_public_key },
        "x",
      ),
    );
    expect([refused?.response?.status, refused?.response?.data.detail]).toEqual([
      403,
      "Solo il mittente può modificare il messaggio.",
    ]);
  });

  it("deletes with the node id as query; only the sender may", async () => {
    const message = await sendMeshText(generations.ticket(), ana.node.id, beaPeer, "to delete");
    standIn.actAs(bea);
    expect((await failure(deleteMeshMessage(generations.ticket(), message.id, bea.node.id)))?.response?.status).toBe(
      403,
    );
    standIn.actAs(ana);
    await deleteMeshMessage(generations.ticket(), message.id, ana.node.id);
    const sent = await standIn.lastRequest();
    expect([sent.method, sent.query, sent.status]).toEqual(["DELETE", { node_id: ana.node.id }, 200]);
    expect((await failure(fetchMeshMessage(generations.ticket(), message.id, ana.node.id)))?.response?.status).toBe(
      404,
    );
  });

  it("throws a crypto failure before any request", async () => {
    await standIn.clearLog();
    await expect(
      sendMeshText(generations.ticket(), ana.node.id, { node_id: bea.node.id, kem_public_key: "AAAA" }, "x"),
    ).rejects.toThrow();
    expect(await standIn.log()).toEqual([]);
  });
});

describe("files and voice notes", () => {
  it("sends a file without a type as application/octet-stream; pages leave its ciphertext out", async () => {
    const bytes = new Uint8Array([0, 1, 2, 250, 251]);
    const file = new File([bytes], "report.bin");
    const message = await sendMeshFile(generations.ticket(), ana.node.id, beaPeer, file);
    const sent = await standIn.lastRequest();
    expect(sent.body.message_type).toBe("kestrasend");
    expect(sent.body.metadata).toEqual({ filename: "report.bin", mime_type: "application/octet-stream", size: 5 });
    expect(Object.keys(sent.body).slice(0, 4)).toEqual([
      "sender_node_id",
      "recipient_node_id",
      "message_type",
      "metadata",
    ]);
    const listed = (await listMeshMessages(generations.ticket(), ana.node.id, bea.node.id)).messages.find(
      (m) => m.id === message.id,
    );
    expect(listed?.ciphertext).toBeUndefined();
    const whole = await fetchMeshMessage(generations.ticket(), message.id, ana.node.id);
    expect((await standIn.lastRequest()).query).toEqual({ node_id: ana.node.id });
    const plaintext = JSON.parse(await readAs(bea, whole));
    expect(plaintext).toEqual({
      filename: "report.bin",
      mimeType: "application/octet-stream",
      size: 5,
      base64: "AAEC+vs=",
    });
  });

  it("opens a file straight to its bytes on the recipient and the sender, and refuses one whose signature fails", async () => {
    // past 1 MiB, so that the ciphertext and the file's base64 are decoded in slices in place
    const bytes = new Uint8Array((3 << 20) + 11).map((_, i) => (i * 31) % 251);
    const message = await sendMeshFile(
      generations.ticket(),
      ana.node.id,
      beaPeer,
      new File([bytes], "scan è.png", { type: "image/png" }),
    );
    for (const reader of [bea, ana]) {
      standIn.actAs(reader);
      const opened = await openMeshFile(generations.ticket(), message.id, reader.node.id, await contactKeys(reader));
      expect([opened.filename, opened.mimeType, opened.bytes.length]).toEqual([
        "scan è.png",
        "image/png",
        bytes.length,
      ]);
      expect(Buffer.from(opened.bytes).equals(Buffer.from(bytes))).toBe(true);
      expect(opened.sha256).toBe(createHash("sha256").update(bytes).digest("hex"));
    }
    // a small file, whose whole message an injection can stand in for
    const small = await sendMeshFile(
      generations.ticket(),
      ana.node.id,
      beaPeer,
      new File([bytes.subarray(0, 2000)], "small.bin"),
    );
    standIn.actAs(bea);
    const whole = (await fetchMeshMessage(generations.ticket(), small.id, bea.node.id)) as Record<string, unknown>;
    const ciphertext = String(whole.ciphertext);
    const altered = { ...whole, ciphertext: (ciphertext[0] === "A" ? "B" : "A") + ciphertext.slice(1) };
    await standIn.inject({ path: `/api/mesh/messages/${small.id}`, status: 200, body: { message: altered } });
    await expect(openMeshFile(generations.ticket(), small.id, bea.node.id, await contactKeys(bea))).rejects.toThrow(
      "Firma ML-DSA-65 del mittente non valida.",
    );
    standIn.actAs(ana);
  });

  it("reports a file's send through its three stages up to the whole, and its fetch up to the whole", async () => {
    // three slices of the file's read, then the body and the answer
    const size = 5 * 1024 * 1024;
    const sent: (number | null)[] = [];
    const message = await sendMeshFile(
      generations.ticket(),
      ana.node.id,
      beaPeer,
      new File([new Uint8Array(size)], "big.bin"),
      (f) => sent.push(f),
    );
    expect(sent.filter((fraction) => fraction !== null && fraction <= 1 / 3).length).toBeGreaterThanOrEqual(3);
    expect(sent.some((fraction) => fraction !== null && fraction > 1 / 3 && fraction < 1)).toBe(true);
    expect(sent.at(-1)).toBe(1);
    expect(sent).toEqual([...sent].sort((a, b) => (a ?? 0) - (b ?? 0)));

    const read: (number | null)[] = [];
    await fetchMeshMessage(generations.ticket(), message.id, ana.node.id, (fraction) => read.push(fraction));
    expect(read.length).toBeGreaterThan(0);
    expect(read.at(-1)).toBe(1);
  });

  it.each([
    [75, "audio/wav", "Messaggio Vocale (1:15).wav"],
    [9, "audio/wav", "Messaggio Vocale (0:09).wav"],
    [61, "audio/mp4", "Messaggio Vocale (1:01).m4a"],
    [3, "audio/ogg", "Messaggio Vocale (0:03).webm"],
  ])("names a voice note of %i s of %s %s", (seconds, mimeType, name) => {
    expect(voiceNoteFileName(seconds, mimeType)).toBe(name);
  });

  it("sends a voice note whole in pages, and zero-fills the audio even when the post fails", async () => {
    const audio = new Uint8Array([82, 73, 70, 70, 1, 2, 3, 4]);
    const voice = { audioBytes: audio, mimeType: "audio/wav", durationSec: 75, waveform: [1, 2, 3] };
    const message = await sendMeshVoice(generations.ticket(), ana.node.id, beaPeer, voice);
    expect(audio.every((byte) => byte === 0)).toBe(true);
    expect((await standIn.lastRequest()).body.metadata).toEqual({
      filename: "Messaggio Vocale (1:15).wav",
      mime_type: "audio/wav",
      size: 8,
      is_voice: true,
      duration_sec: 75,
      waveform: [1, 2, 3],
    });
    const listed = (await listMeshMessages(generations.ticket(), ana.node.id, bea.node.id)).messages.find(
      (m) => m.id === message.id,
    );
    expect(JSON.parse(await readAs(bea, listed as MeshMessage))).toMatchObject({
      isVoice: true,
      base64: "UklGRgECAwQ=",
    });

    standIn.actAs(ana);
    await standIn.inject({ path: "/api/mesh/send", status: 500 });
    const again = new Uint8Array([9, 9, 9]);
    const error = await failure(
      sendMeshVoice(generations.ticket(), ana.node.id, beaPeer, { ...voice, audioBytes: again }),
    );
    expect(error?.response?.status).toBe(500);
    expect([...again]).toEqual([0, 0, 0]);
  });
});

describe("an expired token", () => {
  it("re-sends a file message whole after the silent re-login", async () => {
    await standIn.api.call("POST", "/__test/expire-token", { token: ana.session.accessToken });
    await standIn.clearLog();
    const message = await sendMeshFile(
      generations.ticket(),
      ana.node.id,
      beaPeer,
      new File(["contenuto"], "nota.txt", { type: "text/plain" }),
    );
    const log = await standIn.log();
    expect(log.map((entry) => `${entry.path} ${entry.status}`)).toEqual([
      "/api/mesh/send 401",
      "/api/auth/login-sign 200",
      "/api/auth/login 200",
      "/api/mesh/send 201",
    ]);
    expect(log[3].body).toEqual(log[0].body);
    ana.session.accessToken = log[3].bearer as string;
    const whole = await fetchMeshMessage(generations.ticket(), message.id, ana.node.id);
    expect(JSON.parse(await readAs(bea, whole))).toMatchObject({ filename: "nota.txt", base64: "Y29udGVudXRv" });
  });

  it("fetches a whole message again after the silent re-login, and hands over a refusal's body", async () => {
    standIn.actAs(ana);
    const message = await sendMeshText(generations.ticket(), ana.node.id, beaPeer, "dopo");
    await standIn.api.call("POST", "/__test/expire-token", { token: ana.session.accessToken });
    await standIn.clearLog();
    const whole = await fetchMeshMessage(generations.ticket(), message.id, ana.node.id);
    const log = await standIn.log();
    expect(log.map((entry) => `${entry.path} ${entry.status}`)).toEqual([
      `/api/mesh/messages/${message.id} 401`,
      "/api/auth/login-sign 200",
      "/api/auth/login 200",
      `/api/mesh/messages/${message.id} 200`,
    ]);
    ana.session.accessToken = log[3].bearer as string;
    expect(whole.id).toBe(message.id);
    expect(await readAs(ana, whole)).toBe("dopo");

    await standIn.inject({ path: `/api/mesh/messages/${message.id}`, status: 404, body: { detail: "Assente." } });
    const error = await failure(fetchMeshMessage(generations.ticket(), message.id, ana.node.id));
    expect([error?.response?.status, error?.response?.data]).toEqual([404, { detail: "Assente." }]);
  });
});
