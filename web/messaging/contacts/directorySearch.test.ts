import { describe, expect, it, vi } from "vitest";
import type { UserSearchResult } from "../../requests/contacts";
import { VirtualClock } from "../../foundation/testing/virtualClock";
import { type DirectorySearchPort, scheduleDirectorySearch } from "./directorySearch";

type Shown = Partial<{ directoryResults: UserSearchResult[]; directorySearching: boolean }>;

/** A field being typed into: each change cancels the previous search, as the effect's clean-up does. */
function typing(search: (text: string) => Promise<UserSearchResult[]>) {
  const clock = new VirtualClock();
  let shown: Shown = {};
  let cancel = () => undefined as void;
  const searched = vi.fn(search);
  const port: DirectorySearchPort = {
    search: (_ticket, text) => searched(text),
    show: (patch: Shown) => void (shown = { ...shown, ...patch }),
    timers: clock,
  };
  return {
    clock,
    port: { search: searched },
    shown: () => shown,
    type(query: string, open = true, quiet = false) {
      cancel();
      cancel = scheduleDirectorySearch(query, open, port, quiet);
    },
  };
}

const bo: UserSearchResult = { nickname: "bo" };

describe("the debounced directory search", () => {
  it.each([["@b"], ["b"], [" "], [""]])("sends nothing for %j", async (query) => {
    const field = typing(() => Promise.resolve([bo]));
    field.type(query);
    await field.clock.advance(1000);
    expect(field.port.search).not.toHaveBeenCalled();
    expect(field.shown()).toEqual({ directoryResults: [], directorySearching: false });
  });

  it("shows the searching state at once and sends one request 250 ms later", async () => {
    const field = typing(() => Promise.resolve([bo]));
    field.type("bo");
    expect(field.shown().directorySearching).toBe(true);
    await field.clock.advance(249);
    expect(field.port.search).not.toHaveBeenCalled();
    await field.clock.advance(1);
    expect(field.port.search).toHaveBeenCalledExactlyOnceWith("bo");
    expect(field.shown()).toEqual({ directorySearching: false, directoryResults: [bo] });
  });

  it("a letter typed within the 250 ms replaces the pending search: one request, for the longer text", async () => {
    const field = typing(() => Promise.resolve([bo]));
    field.type("@bo");
    await field.clock.advance(200);
    field.type("@bob");
    await field.clock.advance(1000);
    expect(field.port.search).toHaveBeenCalledExactlyOnceWith("bob");
  });

  it("drops the answer of a search superseded while it was on its way", async () => {
    const answers = new Map<string, (results: UserSearchResult[]) => void>();
    const field = typing((text) => new Promise((resolve) => answers.set(text, resolve)));
    field.type("bo");
    await field.clock.advance(250);
    field.type("bob");
    await field.clock.advance(250);
    answers.get("bob")?.([{ nickname: "bob" }]);
    answers.get("bo")?.([bo]);
    await field.clock.advance(0);
    expect(field.shown()).toEqual({ directorySearching: false, directoryResults: [{ nickname: "bob" }] });
  });

  it("hiding the dialog empties the results, and an answer arriving after that is dropped", async () => {
    let answer: (results: UserSearchResult[]) => void = () => undefined;
    const field = typing(() => new Promise((resolve) => (answer = resolve)));
    field.type("bo");
    await field.clock.advance(250);
    field.type("bo", false);
    answer([bo]);
    await field.clock.advance(0);
    expect(field.shown()).toEqual({ directoryResults: [], directorySearching: false });
  });

  it("searches the same text again quietly when the contacts change: the rows stay until the answer replaces them", async () => {
    const pending: UserSearchResult = { nickname: "bo", relationship: "outgoing_pending" };
    const friend: UserSearchResult = { nickname: "bo", relationship: "friend" };
    const answers = [pending, friend];
    const field = typing(() => Promise.resolve([answers.shift() ?? bo]));
    field.type("bo");
    await field.clock.advance(250);
    field.type("bo", true, true);
    expect(field.shown()).toEqual({ directorySearching: false, directoryResults: [pending] });
    await field.clock.advance(250);
    expect(field.port.search).toHaveBeenCalledTimes(2);
    expect(field.shown()).toEqual({ directorySearching: false, directoryResults: [friend] });
  });

  it.each([
    ["a failed search", () => Promise.reject(new Error("offline"))],
    ["an answer that is not a list", () => Promise.resolve(null as unknown as UserSearchResult[])],
  ])("%s shows no results", async (_name, search) => {
    const field = typing(search);
    field.type("bo");
    await field.clock.advance(250);
    expect(field.shown()).toEqual({ directorySearching: false, directoryResults: [] });
  });
});
