import { describe, expect, it } from "vitest";
import { createNewestFollower, type ScrollBox } from "./newestFollower";

/** A list 400 px high whose content the test grows, and the size watcher the follower registers. */
function conversation() {
  let grew: () => void = () => undefined;
  const follower = createNewestFollower((_element, changed) => {
    grew = changed;
    return () => (grew = () => undefined);
  });
  // Like a browser, the list clamps its scroll position to the content.
  let top = 0;
  const box = {
    scrollHeight: 400,
    clientHeight: 400,
    get scrollTop() {
      return top;
    },
    set scrollTop(value: number) {
      top = Math.max(0, Math.min(value, this.scrollHeight - this.clientHeight));
    },
  } as ScrollBox & Element;
  follower.list(box);
  follower.content({} as Element);
  // The content grows, the watcher reacts, and the event of any scroll that caused follows.
  const grow = (px: number) => {
    (box as { scrollHeight: number }).scrollHeight += px;
    grew();
    follower.onScroll();
  };
  const scrollTo = (top: number) => {
    box.scrollTop = top;
    follower.onScroll();
  };
  const bottomGap = () => box.scrollHeight - box.scrollTop - box.clientHeight;
  return { follower, box, grow, scrollTo, bottomGap };
}

describe("the newest message in view", () => {
  it("follows from the opening, also as a file or voice bubble grows after the first scroll", () => {
    const chat = conversation();
    chat.grow(300);
    chat.follower.show(false);
    expect(chat.bottomGap()).toBe(0);
    chat.grow(120);
    expect(chat.bottomGap()).toBe(0);
  });

  it("keeps following when the content grew before the event of its own scroll to the end is handled", () => {
    const chat = conversation();
    chat.grow(1000);
    chat.grow(10);
    // The file bubble grows between the scroll to the end and the handling of that scroll's event.
    (chat.box as { scrollHeight: number }).scrollHeight += 90;
    chat.follower.onScroll();
    chat.grow(0);
    expect(chat.bottomGap()).toBe(0);
  });

  it("leaves a reader who scrolled up where they are, until they send or come back to the end", () => {
    const chat = conversation();
    chat.grow(1000);
    chat.scrollTo(200);
    chat.grow(80);
    chat.follower.show(false);
    expect(chat.box.scrollTop).toBe(200);
    chat.scrollTo(chat.box.scrollHeight - 400 - 30);
    chat.grow(80);
    expect(chat.bottomGap()).toBe(0);
    chat.scrollTo(0);
    chat.follower.show(true);
    chat.grow(80);
    expect(chat.bottomGap()).toBe(0);
  });

  it("starts at the end again for another chat's list", () => {
    const chat = conversation();
    chat.grow(1000);
    chat.scrollTo(0);
    chat.follower.list(chat.box);
    chat.grow(50);
    expect(chat.bottomGap()).toBe(0);
  });
});
