// Two users, each with one enrolled computer, talk through the stand-in core
// service using only the request functions and the crypto vault.
import { generations } from "../foundation/generations";
import { createHash } from "node:crypto";
import { afterAll, beforeAll, expect, it } from "vitest";
import { toBase64 } from "../foundation/codecs";
import { answerCall, fetchActiveCall, hangUpCall, startCall, syncCall } from "./calls";
import { acceptFriendRequest, fetchFriends, sendFriendRequest } from "./contacts";
import { downloadEnvelope, listDocuments, listShareTargets, shareDocument, uploadDocument } from "./documents";
import { createGroup, listGroupMessages, listGroups, sendGroupText } from "./groups";
import { listMeshMessages, listMeshPeers, sendMeshText } from "./mesh";
import { startStandIn, type StandIn, type TestNode } from "./testing/standIn";
import { cryptoVault } from "../crypto";
import { signerKeysOf } from "../crypto/signatureChecks";

let standIn: StandIn;
let ana: TestNode;
let bea: TestNode;

beforeAll(async () => {
  standIn = await startStandIn();
  ana = await standIn.newNode("ana");
  bea = await standIn.newNode("bea");
});

afterAll(() => standIn.close());

it("exchanges messages, a shared document and a call between two nodes", async () => {
  // contacts
  standIn.actAs(ana);
  await sendFriendRequest(generations.ticket(), bea.nickname);
  standIn.actAs(bea);
  await acceptFriendRequest(
    generations.ticket(),
    (await fetchFriends(generations.ticket())).incoming_requests[0].friendship_id,
  );

  // direct messages both ways
  const peerOf = async (node: TestNode) => {
    standIn.actAs(node);
    return (await listMeshPeers(generations.ticket(), node.node.id))[0];
  };
  const beaSeenByAna = () => peerOf(ana);
  const anaSeenByBea = () => peerOf(bea);
  await sendMeshText(generations.ticket(), ana.node.id, await beaSeenByAna(), "Ciao Bea, sono Ana.");
  await sendMeshText(generations.ticket(), bea.node.id, await anaSeenByBea(), "Ciao Ana!");
  for (const [reader, other] of [
    [ana, bea],
    [bea, ana],
  ]) {
    standIn.actAs(reader);
    const page = await listMeshMessages(generations.ticket(), reader.node.id, other.node.id);
    const signers = signerKeysOf(await listMeshPeers(generations.ticket(), reader.node.id));
    const texts = await Promise.all(
      page.messages.map((m) => cryptoVault.decryptMeshMessage(m, reader.node.id, signers)),
    );
    expect(texts).toEqual(["Ciao Bea, sono Ana.", "Ciao Ana!"]);
  }

  // a group message both ways
  standIn.actAs(ana);
  const group = await createGroup(generations.ticket(), "Progetto", ana.node.id, [bea.node.id]);
  await sendGroupText(generations.ticket(), group, ana.node.id, "Riunione alle 10");
  standIn.actAs(bea);
  const beaGroup = (await listGroups(generations.ticket(), bea.node.id))[0];
  expect(beaGroup.unread_count).toBe(1);
  await sendGroupText(generations.ticket(), beaGroup, bea.node.id, "Ci sarò");
  for (const reader of [ana, bea]) {
    standIn.actAs(reader);
    const page = await listGroupMessages(generations.ticket(), group.id, reader.node.id);
    const signers = signerKeysOf(group.members);
    const texts = await Promise.all(
      page.messages.map((m) => cryptoVault.decryptGroupMeshMessage(m, reader.node.id, signers)),
    );
    expect(texts).toEqual(["Riunione alle 10", "Ci sarò"]);
  }

  // a document uploaded by Ana, shared to Bea's node, opened there
  standIn.actAs(ana);
  const bytes = new Uint8Array(200_000).map((_, i) => (i * 31 + 7) % 256);
  const digest = createHash("sha256").update(bytes).digest("hex");
  const uploaded = await uploadDocument(
    generations.ticket(),
    ana.node.id,
    new File([bytes], "contratto.pdf", { type: "application/pdf" }),
  );
  const target = (await listShareTargets(generations.ticket())).find((t) => t.node_id === bea.node.id)!;
  const grant = await cryptoVault.wrapDocumentKeyForRecipient(
    await downloadEnvelope(generations.ticket(), uploaded.id),
    target.kem_public_key,
  );
  await shareDocument(generations.ticket(), uploaded.id, { recipient_node_id: bea.node.id, ...grant });
  standIn.actAs(bea);
  expect((await listDocuments(generations.ticket()))[0]).toMatchObject({
    id: uploaded.id,
    sharedWithMe: true,
    sha256: digest,
  });
  const preview = await cryptoVault.decryptEnvelope(
    generations.ticket(),
    await downloadEnvelope(generations.ticket(), uploaded.id),
    uploaded.id,
  );
  expect(preview.sha256).toBe(digest);
  expect(preview.filename).toBe("contratto.pdf");

  // a call placed by Ana, answered by Bea, frames both ways
  const offer = await startCall(generations.ticket(), ana.node.id, await beaSeenByAna());
  standIn.actAs(bea);
  const answered = await answerCall(
    generations.ticket(),
    (await fetchActiveCall(generations.ticket(), bea.node.id))!,
    bea.node.id,
    signerKeysOf(await listMeshPeers(generations.ticket(), bea.node.id)),
  );
  expect(answered.fingerprint).toBe(offer.fingerprint);
  const speak = async (node: TestNode, key: Uint8Array, samples: number[], afterSeq: number) => {
    standIn.actAs(node);
    const frame = cryptoVault.encryptVoiceCallFrame(key, toBase64(new Uint8Array(samples)));
    return syncCall(generations.ticket(), offer.call.id, node.node.id, afterSeq, frame.nonce, frame.ciphertext);
  };
  await speak(ana, offer.sessionKey, [1, 2, 3], 0);
  const heardByBea = await speak(bea, answered.sessionKey, [4, 5, 6], 0);
  const heardByAna = await speak(ana, offer.sessionKey, [7, 8, 9], 1);
  const play = (key: Uint8Array, frames: typeof heardByBea.frames) =>
    frames.map((f) => [...cryptoVault.decryptVoiceCallFrame(key, f.nonce, f.ciphertext)]);
  expect(play(answered.sessionKey, heardByBea.frames)).toEqual([[1, 2, 3]]);
  expect(play(offer.sessionKey, heardByAna.frames)).toEqual([[4, 5, 6]]);
  expect(heardByAna.frames[0].seq).toBe(2);
  await hangUpCall(generations.ticket(), offer.call.id, ana.node.id);
  standIn.actAs(bea);
  expect((await syncCall(generations.ticket(), offer.call.id, bea.node.id, 3)).status).toBe("ended");
});
