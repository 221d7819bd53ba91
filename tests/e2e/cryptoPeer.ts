// A second account whose node lives in this process: its keys are the crypto vault's own, so it
// reads what the window sends and sends what the window opens, as any peer would.
import { signingKeyOf, testNode, type TestNode } from "../../web/crypto/testFixtures";
import type { MessageContent } from "../../web/crypto/meshPayloads";
import { accountToken } from "./windowAccount";

const password = "correct-horse-9";

export interface CryptoPeer {
  nickname: string;
  token: string;
  nodeId: string;
  node: TestNode;
  call(method: string, path: string, body?: unknown): Promise<any>; // eslint-disable-line @typescript-eslint/no-explicit-any
  /** Encrypts a KestraSend payload for a contact's node and sends it; the service's answer. */
  sendFile(to: string, plaintext: MessageContent, metadata: object): Promise<{ detail?: unknown }>;
}

export async function coreCall(coreUrl: string, method: string, path: string, body?: unknown, token?: string) {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  const init = { method, headers, body: body === undefined ? undefined : JSON.stringify(body) };
  return (await fetch(`${coreUrl}${path}`, init)).json();
}

/** The names the peer's account and node go by. */
export interface PeerNames {
  first: string;
  last: string;
  nickname: string;
  hostname: string;
}

/** Registers the account, enrols its node with fresh keys and makes it a contact of `friendToken`'s account. */
export async function cryptoPeer(
  coreUrl: string,
  friendToken: string,
  names: Partial<PeerNames> = {},
): Promise<CryptoPeer> {
  const nickname = `${names.nickname ?? "peer"}${Date.now() % 100000}`;
  const email = `${nickname}@example.org`;
  const register = { first_name: names.first ?? "Pia", last_name: names.last ?? "Test", email, nickname, password };
  await coreCall(coreUrl, "POST", "/api/auth/register", register);
  const token = await accountToken(coreUrl, email);
  await coreCall(coreUrl, "POST", "/api/auth/request-enroll-token", undefined, token);
  const issued = await coreCall(coreUrl, "GET", `/__test/enroll-token?email=${encodeURIComponent(email)}`);
  const node = await testNode("peer");
  const enrolled = await coreCall(
    coreUrl,
    "POST",
    "/api/node-enrollment/enroll",
    {
      token: issued.token,
      hostname: names.hostname ?? "peer desk",
      kem_public_key: node.kemPublicKey,
      kem_algorithm: "ML-KEM-768",
      kv_public_key: await signingKeyOf(node),
      kv_algorithm: "ML-DSA-65",
    },
    token,
  );
  const request = await coreCall(coreUrl, "POST", "/api/friends/request", { nickname }, friendToken);
  await coreCall(coreUrl, "POST", `/api/friends/${request.friendship_id}/accept`, undefined, token);
  const call: CryptoPeer["call"] = (method, path, body) => coreCall(coreUrl, method, path, body, token);
  return {
    nickname,
    token,
    nodeId: enrolled.node_id,
    node,
    call,
    async sendFile(to, plaintext, metadata) {
      const key = (await call("GET", `/api/mesh/peers?my_node_id=${enrolled.node_id}`)).peers.find(
        (entry: { node_id: string }) => entry.node_id === to,
      ).kem_public_key;
      return call("POST", "/api/mesh/send", {
        sender_node_id: enrolled.node_id,
        recipient_node_id: to,
        message_type: "kestrasend",
        metadata,
        ...(await node.vault.encryptMeshPayload(enrolled.node_id, to, key, plaintext)),
      });
    },
  };
}
