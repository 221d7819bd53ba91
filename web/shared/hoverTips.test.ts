// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { VirtualClock } from "../foundation/testing/virtualClock";
import { type ShownTip, tipDelayMs, watchTips } from "./hoverTips";

let clock: VirtualClock;
let shown: (ShownTip | null)[];
let stop: () => void;

function button(tip: string): HTMLButtonElement {
  const element = document.createElement("button");
  element.dataset.tip = tip;
  element.append(document.createElement("svg"));
  document.body.append(element);
  return element;
}

/** The pointer comes over an element. */
function pointAt(element: Element) {
  element.dispatchEvent(new MouseEvent("pointerover", { bubbles: true }));
}

const lastText = () => shown.at(-1)?.text ?? null;

beforeEach(() => {
  clock = new VirtualClock();
  shown = [];
  stop = watchTips({ document, setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout }, (tip) =>
    shown.push(tip),
  );
});
afterEach(() => {
  stop();
  document.body.replaceChildren();
});

describe("tips drawn by the page", () => {
  it("shows after a rest on the element or on what it holds, and never for an element without a tip", async () => {
    const cancel = button("Cancel");
    pointAt(cancel.firstElementChild as Element);
    await clock.advance(tipDelayMs - 1);
    expect(shown).toEqual([]);
    await clock.advance(1);
    expect(lastText()).toBe("Cancel");
    const plain = document.createElement("p");
    document.body.append(plain);
    pointAt(plain);
    await clock.advance(tipDelayMs);
    expect(shown.at(-1)).toBeNull();
  });

  it("goes with its element: removed under a still pointer, the tip is gone and the element the pointer comes over next gets its own", async () => {
    const remove = button("Delete message");
    const below = button("Open chat");
    pointAt(remove);
    await clock.advance(tipDelayMs);
    expect(lastText()).toBe("Delete message");
    remove.remove();
    await clock.advance(0);
    expect(shown.at(-1)).toBeNull();
    pointAt(below);
    await clock.advance(tipDelayMs);
    expect(lastText()).toBe("Open chat");
  });

  it("is moved by no change elsewhere in the page, shown or not", async () => {
    const send = button("Send");
    const count = button("3 nodes");
    const changes = async (times: number) => {
      for (let i = 0; i < times; i += 1) {
        count.dataset.tip = `${i} nodes`;
        document.body.append(document.createElement("li"));
      }
      await clock.advance(0);
    };
    await changes(50);
    expect(shown).toEqual([]);
    pointAt(send);
    await clock.advance(tipDelayMs);
    await changes(50);
    expect(shown.map((tip) => tip?.text)).toEqual(["Send"]);
  });

  it("follows a changed text, and hides when the element loses its tip", async () => {
    const play = button("Play");
    pointAt(play);
    await clock.advance(tipDelayMs);
    play.dataset.tip = "Pause";
    await clock.advance(0);
    expect(lastText()).toBe("Pause");
    delete play.dataset.tip;
    await clock.advance(0);
    expect(shown.at(-1)).toBeNull();
  });

  it("a press hides it until the pointer has left the element; leaving the page hides it too", async () => {
    const lock = button("Lock");
    const other = button("Sign out");
    pointAt(lock);
    await clock.advance(tipDelayMs);
    document.dispatchEvent(new MouseEvent("pointerdown"));
    expect(shown.at(-1)).toBeNull();
    lock.dataset.tip = "Lock now";
    pointAt(lock);
    await clock.advance(tipDelayMs);
    expect(shown.at(-1)).toBeNull();
    pointAt(other);
    pointAt(lock);
    await clock.advance(tipDelayMs);
    expect(lastText()).toBe("Lock now");
    document.documentElement.dispatchEvent(new MouseEvent("pointerleave"));
    expect(shown.at(-1)).toBeNull();
  });
});
