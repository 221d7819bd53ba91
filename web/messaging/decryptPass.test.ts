import { describe, expect, it, vi } from "vitest";
import { decryptConversation } from "./decryptPass";
import type { ChatMessage } from "./messagingState";

const message = (id: string, fields: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  sender_node_id: "other",
  created_at: "t",
  message_type: "chat",
  ciphertext: `ct-${id}`,
  ...fields,
});

describe("the decryption pass", () => {
  it("decrypts texts and voice notes, skips files, and puts the placeholder where it fails", async () => {
    const decrypt = vi.fn(async (m: ChatMessage) => {
      if (m.id === "bad") throw new Error("no key block");
      return `plain-${m.id}`;
    });
    const result = await decryptConversation(
      [
        message("t"),
        message("file", { message_type: "kestrasend", ciphertext: undefined }),
        message("voice", {
          message_type: "kestrasend",
          metadata: { filename: "v", mime_type: "audio/wav", size: 1, is_voice: true },
        }),
        message("bad"),
      ],
      { texts: new Map(), ciphertexts: new Map() },
      decrypt,
      "[placeholder]",
    );
    expect(Object.fromEntries(result.texts)).toEqual({ t: "plain-t", voice: "plain-voice", bad: "[placeholder]" });
    expect(Object.fromEntries(result.ciphertexts)).toEqual({ t: "ct-t", voice: "ct-voice", bad: "ct-bad" });
  });

  it("decrypts a message again only when its ciphertext changed, a failed one included", async () => {
    const decrypt = vi.fn(async (m: ChatMessage) => `plain-${m.ciphertext}`);
    const known = {
      texts: new Map(Object.entries({ a: "old", b: "[placeholder]", c: "x" })),
      ciphertexts: new Map(Object.entries({ a: "ct-a", b: "ct-b", c: "ct-c" })),
    };
    const result = await decryptConversation(
      [message("a"), message("b"), message("c", { ciphertext: "edited" }), message("d")],
      known,
      decrypt,
      "[placeholder]",
    );
    expect(Object.fromEntries(result.texts)).toEqual({ c: "plain-edited", d: "plain-ct-d" });
    expect(decrypt).toHaveBeenCalledTimes(2);
  });

  it("decrypts again what a lock emptied", async () => {
    const result = await decryptConversation(
      [message("a")],
      { texts: new Map(), ciphertexts: new Map([["a", "ct-a"]]) },
      async () => "again",
      "",
    );
    expect(Object.fromEntries(result.texts)).toEqual({ a: "again" });
  });
});
