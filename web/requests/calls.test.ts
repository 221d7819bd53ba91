import { generations } from "../foundation/generations";
import { describe, expect, it } from "vitest";
import { toBase64 } from "../foundation/codecs";
import { answerCall, dictate, fetchActiveCall, hangUpCall, startCall, startGroupCall, syncCall } from "./calls";
import { createGroup } from "./groups";
import { listMeshPeers, type MeshPeer } from "./mesh";
import { recordsOf } from "../../tools/core-service/records";
import { failure, type StandIn, type TestNode, withStandIn } from "./testing/standIn";
import { cryptoVault } from "../crypto";
import { signerKeysOf } from "../crypto/signatureChecks";
import { wavFile } from "../foundation/testing/wavFile";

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

/** The signing keys a node holds for its contacts' nodes. */
const signersOf = async (node: TestNode) => signerKeysOf(await listMeshPeers(generations.ticket(), node.node.id));

const wav = (seconds: number, amplitude: number) => toBase64(wavFile(seconds, amplitude));

describe("direct calls", () => {
  it("offers, rings, answers with one shared key, relays numbered frames and hangs up", async () => {
    expect(await fetchActiveCall(generations.ticket(), ana.node.id)).toBeUndefined();
    const offer = await startCall(generations.ticket(), ana.node.id, beaPeer);
    const sent = await standIn.lastRequest();
    expect(Object.keys(sent.body)).toEqual([
      "caller_node_id",
      "callee_node_id",
      "kem_algorithm",
      "kem_ciphertext",
      "wrap_nonce",
      "wrapped_key",
      "caller_kem_ciphertext",
      "caller_wrap_nonce",
      "caller_wrapped_key",
      "offer_signature",
    ]);
    expect(offer.call).toMatchObject({ status: "ringing", caller_node_id: ana.node.id, callee_node_id: bea.node.id });
    expect(offer.sessionKey).toHaveLength(32);

    standIn.actAs(bea);
    const ringing = await fetchActiveCall(generations.ticket(), bea.node.id);
    expect(ringing?.id).toBe(offer.call.id);
    const answered = await answerCall(generations.ticket(), ringing!, bea.node.id, await signersOf(bea));
    const answer = await standIn.lastRequest();
    expect([answer.path, Object.keys(answer.body)]).toEqual([
      `/api/mesh/calls/${offer.call.id}/answer`,
      ["node_id", "answer_signature"],
    ]);
    expect([...answered.sessionKey]).toEqual([...offer.sessionKey]);
    expect(answered.fingerprint).toBe(offer.fingerprint);
    expect(answered.call).toMatchObject({ status: "active" });
    expect(answered.call.answered_at).toBeTruthy();

    const quiet = await syncCall(generations.ticket(), offer.call.id, bea.node.id, 0);
    expect((await standIn.lastRequest()).body).toEqual({ node_id: bea.node.id, after_seq: 0 });
    expect(quiet).toEqual({ status: "active", frames: [] });

    standIn.actAs(ana);
    const chunk = toBase64(new Uint8Array([1, 2, 3, 4, 5, 6]));
    const frame = cryptoVault.encryptVoiceCallFrame(offer.sessionKey, chunk);
    await syncCall(generations.ticket(), offer.call.id, ana.node.id, 0, frame.nonce, frame.ciphertext);
    expect((await standIn.lastRequest()).body).toEqual({ node_id: ana.node.id, after_seq: 0, ...frame });
    const second = cryptoVault.encryptVoiceCallFrame(offer.sessionKey, chunk);
    const own = await syncCall(generations.ticket(), offer.call.id, ana.node.id, 0, second.nonce, second.ciphertext);
    expect(own.frames).toEqual([]);

    standIn.actAs(bea);
    const heard = await syncCall(generations.ticket(), offer.call.id, bea.node.id, 0);
    expect(heard.frames.map((f) => [f.seq, f.sender_node_id])).toEqual([
      [1, ana.node.id],
      [2, ana.node.id],
    ]);
    expect([
      ...cryptoVault.decryptVoiceCallFrame(answered.sessionKey, heard.frames[0].nonce, heard.frames[0].ciphertext),
    ]).toEqual([1, 2, 3, 4, 5, 6]);
    expect((await syncCall(generations.ticket(), offer.call.id, bea.node.id, 2)).frames).toEqual([]);

    const ended = await hangUpCall(generations.ticket(), offer.call.id, bea.node.id);
    expect((await standIn.lastRequest()).body).toEqual({ node_id: bea.node.id });
    expect(ended?.status).toBe("ended");
    // The service keeps nothing of the audio once the call is over.
    expect(recordsOf(standIn.service.state).calls.get(offer.call.id)?.frames).toEqual([]);
    standIn.actAs(ana);
    expect(await syncCall(generations.ticket(), offer.call.id, ana.node.id, 2)).toEqual({
      status: "ended",
      frames: [],
    });
    expect(await fetchActiveCall(generations.ticket(), ana.node.id)).toBeUndefined();
  });

  it.each([
    ["the caller answering its own call", "answer", { answer_signature: "A".repeat(4412) }, 403],
    ["a node of no call", "sync", { node_id: "someone-else", after_seq: 0 }, 404],
    ["a frame with a nonce but no ciphertext", "sync", { after_seq: 0, nonce: "AAAAAAAAAAAAAAAA" }, 400],
    ["a negative after_seq", "sync", { after_seq: -1 }, 400],
    ["an answer without a signature", "answer", {}, 400],
  ])("is refused by the service for %s", async (_case, action, fields, status) => {
    const offer = await startCall(generations.ticket(), ana.node.id, beaPeer);
    const body = { node_id: ana.node.id, ...fields };
    const path = `/api/mesh/calls/${offer.call.id}/${action}`;
    const answer = await standIn.api.call("POST", path, body, { token: ana.session.accessToken });
    expect(answer.status).toBe(status);
    expect(answer.body.detail).toBeTruthy();
    await hangUpCall(generations.ticket(), offer.call.id, ana.node.id);
  });

  it("zero-fills and forgets the session key of a refused offer or answer", async () => {
    const held = cryptoVault.activeBuffers.length;
    await standIn.inject({ path: "/api/mesh/calls/offer", status: 500, body: { detail: "no" } });
    expect((await failure(startCall(generations.ticket(), ana.node.id, beaPeer)))?.response?.status).toBe(500);
    expect(cryptoVault.activeBuffers).toHaveLength(held);

    const offer = await startCall(generations.ticket(), ana.node.id, beaPeer);
    standIn.actAs(bea);
    const ringing = (await fetchActiveCall(generations.ticket(), bea.node.id))!;
    const heldByBea = cryptoVault.activeBuffers.length;
    await standIn.inject({ path: `/api/mesh/calls/${offer.call.id}/answer`, status: 503, body: {} });
    expect(
      (await failure(answerCall(generations.ticket(), ringing, bea.node.id, await signersOf(bea))))?.response?.status,
    ).toBe(503);
    expect(cryptoVault.activeBuffers).toHaveLength(heldByBea);
    await hangUpCall(generations.ticket(), offer.call.id, bea.node.id);
    standIn.actAs(ana);
    cryptoVault.releaseCallKey(offer.sessionKey);
    expect(offer.sessionKey.every((byte) => byte === 0)).toBe(true);
  });

  it("takes an answer without `call` as no call held", async () => {
    await standIn.inject({ path: "/api/mesh/calls/active", status: 200, body: {} });
    expect(await fetchActiveCall(generations.ticket(), ana.node.id)).toBeUndefined();
  });
});

describe("group calls", () => {
  it("offers to group: + id with the recipients; a member answers with its own copy", async () => {
    const group = await createGroup(generations.ticket(), "Chiamata", ana.node.id, [bea.node.id]);
    const offer = await startGroupCall(generations.ticket(), ana.node.id, group);
    const sent = await standIn.lastRequest();
    expect(sent.body).toMatchObject({ callee_node_id: `group:${group.id}`, group_id: group.id });
    expect(Object.keys(sent.body).slice(-2)).toEqual(["recipients", "offer_signature"]);
    expect(sent.body.recipients).toHaveLength(2);
    standIn.actAs(bea);
    const ringing = await fetchActiveCall(generations.ticket(), bea.node.id);
    expect(ringing).toMatchObject({ group_id: group.id, group_name: "Chiamata" });
    const answered = await answerCall(generations.ticket(), ringing!, bea.node.id, signerKeysOf(group.members));
    expect(answered.fingerprint).toBe(offer.fingerprint);
    await hangUpCall(generations.ticket(), offer.call.id, bea.node.id);
  });

  it("a member that declines leaves only itself out; the last decline ends the call", async () => {
    const cid = await standIn.newNode("cid");
    await standIn.befriend(ana, cid);
    standIn.actAs(ana);
    const group = await createGroup(generations.ticket(), "Tre", ana.node.id, [bea.node.id, cid.node.id]);
    const offer = await startGroupCall(generations.ticket(), ana.node.id, group);
    standIn.actAs(bea);
    await answerCall(
      generations.ticket(),
      (await fetchActiveCall(generations.ticket(), bea.node.id))!,
      bea.node.id,
      signerKeysOf(group.members),
    );

    standIn.actAs(cid);
    // The service reports the call active to a member that never answered it.
    expect(await fetchActiveCall(generations.ticket(), cid.node.id)).toMatchObject({
      id: offer.call.id,
      status: "active",
    });
    expect(await hangUpCall(generations.ticket(), offer.call.id, cid.node.id)).toMatchObject({ status: "active" });
    expect(await fetchActiveCall(generations.ticket(), cid.node.id)).toBeUndefined();
    standIn.actAs(bea);
    expect(await fetchActiveCall(generations.ticket(), bea.node.id)).toMatchObject({
      id: offer.call.id,
      status: "active",
    });
    expect((await syncCall(generations.ticket(), offer.call.id, bea.node.id, 0)).status).toBe("active");
    await hangUpCall(generations.ticket(), offer.call.id, bea.node.id);

    standIn.actAs(ana);
    const unanswered = await startGroupCall(generations.ticket(), ana.node.id, group);
    for (const member of [bea, cid]) {
      standIn.actAs(member);
      await hangUpCall(generations.ticket(), unanswered.call.id, member.node.id);
    }
    standIn.actAs(ana);
    expect(await fetchActiveCall(generations.ticket(), ana.node.id)).toBeUndefined();
    cryptoVault.releaseCallKey(offer.sessionKey);
    cryptoVault.releaseCallKey(unanswered.sessionKey);
  });
});

describe("dictation", () => {
  it("sends the WAV with it-IT and returns the deterministic transcript, trimmed", async () => {
    const audio = wav(1.5, 8000);
    expect(await dictate(generations.ticket(), audio)).toBe("Dettatura di prova: 1,5 secondi di parlato.");
    expect((await standIn.lastRequest()).body).toEqual({ audio_base64: audio, language: "it-IT" });
    expect(await dictate(generations.ticket(), wav(1, 0))).toBe("");
  });

  it("accepts a whole minute of recording", async () => {
    expect(await dictate(generations.ticket(), wav(60.2, 8000))).toBe("Dettatura di prova: 60,2 secondi di parlato.");
  });

  it.each([
    ["text with spaces around it", { text: "  ciao  " }, "ciao"],
    ["no text", {}, ""],
  ])("reads an answer with %s", async (_case, body, text) => {
    await standIn.inject({ path: "/api/mesh/dictate", status: 200, body });
    expect(await dictate(generations.ticket(), wav(1, 8000))).toBe(text);
  });

  it("hands over a refused recording with its `error`", async () => {
    const error = await failure(dictate(generations.ticket(), toBase64(new TextEncoder().encode("not a wav"))));
    expect(error?.response?.status).toBe(400);
    expect(error?.response?.data.error).toBe("Audio non riconosciuto: serve un file WAV PCM a 16 bit.");
  });
});
