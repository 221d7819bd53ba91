import { describe, expect, it } from "vitest";
import { shouldLoadOlder } from "./MessageList";
import { conversationOf, hasMoreOf, olderCursor, prependOlderPage } from "./paging";

const m = (id: string) => ({ id, created_at: `t-${id}` });
const ids = (list: { id: string }[]) => list.map((message) => message.id);

describe("history paging", () => {
  it("shows a message in both an older page and the newest page once, at its newest position", () => {
    expect(ids(conversationOf([m("1"), m("2"), m("3")], [m("3"), m("4")]))).toEqual(["1", "2", "3", "4"]);
    expect(ids(conversationOf([m("1"), m("4")], [m("3"), m("4")]))).toEqual(["1", "3", "4"]);
    expect(ids(conversationOf([m("1")], undefined))).toEqual(["1"]);
  });

  it("puts an older page in front without repeating what is held", () => {
    expect(ids(prependOlderPage([m("3"), m("4")], [m("1"), m("2"), m("3")]))).toEqual(["1", "2", "3", "4"]);
  });

  it.each([
    [false, false, { messages: [], hasMore: true }, true],
    [false, true, undefined, false],
    [true, false, { messages: [], hasMore: true }, false],
    [true, true, { messages: [], hasMore: false }, true],
  ])("loaded %s, older has more %s: has more", (loaded, olderHasMore, page, expected) => {
    expect(hasMoreOf(loaded, olderHasMore, page)).toBe(expected);
  });

  it("asks before the oldest message's time, or not at all", () => {
    expect(olderCursor([m("1"), m("2")])).toBe("t-1");
    expect(olderCursor([])).toBeNull();
    expect(olderCursor([{ created_at: "" }])).toBeNull();
  });
});

it.each([
  [18, true, false, true],
  [19, true, false, false],
  [0, false, false, false],
  [0, true, true, false],
])("scrolled to %i px (has more %s, loading %s) loads an older page: %s", (top, more, loading, expected) => {
  expect(shouldLoadOlder(top, more, loading)).toBe(expected);
});
