import { describe, expect, it } from "vitest";
import { loadPinnedChats, pinnedChatsStorageKey, togglePinned } from "./pinnedChats";

const storageWith = (value: string | null) => {
  const written: string[] = [];
  const storage = {
    getItem: () => value,
    setItem: (_key: string, text: string) => void written.push(text),
  };
  return { storage: () => storage, written };
};

describe("pinned chats", () => {
  it.each([
    ["absent", null, []],
    ["broken JSON", "[peer:a", []],
    ["an object", '{"0":"peer:a"}', []],
    ["a text", '"peer:a"', []],
    ["an array", '["group:g","peer:a"]', ["group:g", "peer:a"]],
  ])("stored as %s", (_name, value, expected) => {
    expect(loadPinnedChats(storageWith(value).storage)).toEqual(expected);
  });

  it("cannot be read: none", () => {
    expect(
      loadPinnedChats(() => {
        throw new Error("denied");
      }),
    ).toEqual([]);
  });

  it("appends, removes and stores the list; a failed write keeps the change", () => {
    const { storage, written } = storageWith(null);
    const pinned = togglePinned(["peer:a"], "group:g", storage);
    expect(pinned).toEqual(["peer:a", "group:g"]);
    expect(togglePinned(pinned, "peer:a", storage)).toEqual(["group:g"]);
    expect(written).toEqual(['["peer:a","group:g"]', '["group:g"]']);
    const failing = () => ({
      getItem: () => null,
      setItem: () => {
        throw new Error("quota");
      },
    });
    expect(togglePinned([], "peer:b", failing)).toEqual(["peer:b"]);
    expect(pinnedChatsStorageKey).toBe("kv_pinned_chats");
  });
});
