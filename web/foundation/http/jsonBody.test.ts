import { describe, expect, it } from "vitest";
import { jsonBlob } from "./jsonBody";

describe("jsonBlob", () => {
  it.each([
    ["a message body", { sender_node_id: "n1", message_type: "chat", ciphertext: "QUJD+/==", signature: "c2ln" }],
    [
      "nested values and texts to escape",
      { metadata: { filename: 'a "b"\n', size: 3 }, ciphertext: "AAAA", list: [1, null] },
    ],
    ["absent members", { a: undefined, b: 1, ciphertext: undefined }],
    ["no members", {}],
  ])("writes %s exactly as JSON.stringify does, in order", async (_case, body) => {
    const blob = jsonBlob(body);
    expect(blob.type).toBe("application/json");
    expect(await blob.text()).toBe(JSON.stringify(body));
  });
});
