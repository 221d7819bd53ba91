// Accounts, enrolled nodes, messages and uploads made over plain HTTP, for
// tests of the stand-in that restart it (in this process or in a child).
import { randomBytes } from "node:crypto";
import { ml_kem768 } from "@noble/post-quantum/ml-kem.js";
import { signingKeyBytes } from "../signatures";
import type { serviceClient } from "./serviceClient";

export type Client = ReturnType<typeof serviceClient>;

export const fixturePassword = "password one";

const base64 = (bytes: number) => randomBytes(bytes).toString("base64");

/** Registers and signs in; answers the bearer token. */
export async function account(api: Client, nickname: string): Promise<string> {
  const email = `${nickname}@example.org`;
  const registered = await api.register(email, nickname, fixturePassword);
  if (registered.status !== 201) throw new Error(`register ${nickname}: ${registered.status}`);
  return (await api.login(email, fixturePassword)).body.access_token as string;
}

/** Enrols a node for the account (the service needs the test controls for the token); answers its id. */
export async function enrolledNode(api: Client, nickname: string, token: string): Promise<string> {
  const enrollToken = (await api.call("GET", `/__test/enroll-token?email=${nickname}@example.org`)).body.token;
  const enrolled = await api.call(
    "POST",
    "/api/node-enrollment/enroll",
    {
      token: enrollToken,
      hostname: `${nickname}-pc`,
      kv_algorithm: "ML-DSA-65",
      kv_public_key: base64(signingKeyBytes),
      kem_algorithm: "ML-KEM-768",
      kem_public_key: Buffer.from(ml_kem768.keygen().publicKey).toString("base64"),
    },
    { token },
  );
  if (enrolled.status !== 201) throw new Error(`enrol ${nickname}: ${enrolled.status}`);
  return enrolled.body.node_id as string;
}

/** A direct message body of the right shapes (the service keeps the encrypted fields as they come). */
export function messageBody(sender: string, recipient: string, extra: Record<string, unknown> = {}) {
  return {
    sender_node_id: sender,
    recipient_node_id: recipient,
    message_type: "chat",
    kem_algorithm: "ML-KEM-768",
    kem_ciphertext: base64(1088),
    wrap_nonce: base64(12),
    wrapped_key: base64(48),
    content_nonce: base64(12),
    ciphertext: base64(48),
    sender_kem_ciphertext: base64(1088),
    sender_wrap_nonce: base64(12),
    sender_wrapped_key: base64(48),
    signature: base64(3309),
    ...extra,
  };
}

/** A group message body of the right shapes, with a key copy for each member. */
export function groupMessageBody(sender: string, members: string[], extra: Record<string, unknown> = {}) {
  return {
    sender_node_id: sender,
    message_type: "chat",
    kem_algorithm: "ML-KEM-768",
    content_nonce: base64(12),
    ciphertext: base64(48),
    signature: base64(3309),
    recipients: members.map((node_id) => ({
      node_id,
      kem_algorithm: "ML-KEM-768",
      kem_ciphertext: base64(1088),
      wrap_nonce: base64(12),
      wrapped_key: base64(48),
    })),
    ...extra,
  };
}

/** Uploads bytes as a vault document of the node; answers the whole answer. */
export function upload(
  api: Client,
  token: string,
  nodeId: string,
  bytes: Buffer,
  name = "note.bin",
  type = "application/octet-stream",
) {
  const boundary = `kv${randomBytes(8).toString("hex")}`;
  const body = Buffer.concat([
    Buffer.from(
      `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${name}"\r\n` +
        `Content-Type: ${type}\r\n\r\n`,
    ),
    bytes,
    Buffer.from(`\r\n--${boundary}--\r\n`),
  ]);
  return api.call("POST", `/api/documents/encrypt-for-node?node_id=${nodeId}`, body, {
    token,
    headers: { "Content-Type": `multipart/form-data; boundary=${boundary}` },
  });
}
