// @e2e-parallel: browser pages on a stand-in of its own; no window, keyring, sound server or fixed port.
// The screens at the window's least size, 960×640, with long names: what each names or holds is measured in the page.
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { wavFile } from "../../web/foundation/testing/wavFile";
import { voiceNoteContent } from "../../web/requests/messagePayloads";
import { type CryptoPeer, cryptoPeer } from "./cryptoPeer";
import { newAccount, nodeIdOf, openPage, registeredNode } from "./enrolledPage";
import { type Fit, fitInPage } from "./fitInPage";
import { shot, startWebStack, type WebStack } from "./webHarness";

const least = { width: 960, height: 640 };

let stack: WebStack;
let page: Page;
let alerts: string[];
let nodeId: string;
let token: string;
let peer: CryptoPeer;

beforeAll(async () => {
  stack = await startWebStack();
  ({ page, alerts } = await registeredNode(stack, newAccount("Annamaria Benedetta", "annamaria"), "Ana desk", least));
  nodeId = await nodeIdOf(page);
  token = await page.evaluate(
    () => JSON.parse(JSON.parse(localStorage.getItem("__kv_fake_host") ?? "{}").store.session).accessToken,
  );
  peer = await cryptoPeer(stack.coreUrl, token, {
    first: "Bartholomew Maximilian",
    last: "Featherstonehaugh-Wolfeschlegel",
    nickname: "bartholomewfeather",
    hostname: "Workstation of the finance department, second floor",
  });
}, 300_000);
afterAll(async () => {
  await stack?.close();
});

/** Measures an element against its container in the page. */
async function measure(element: Locator, container: Locator, few = 3): Promise<Fit> {
  const outer = await container.elementHandle();
  // The handle arrives in the page as the element itself.
  return element.evaluate(fitInPage as (node: Element, arg: readonly [unknown, number]) => Fit, [outer, few] as const);
}

/** Whether any part of the page is wider than the window. */
const overflows = (page: Page) =>
  page.evaluate(() =>
    [document.documentElement, ...document.querySelectorAll("main, main *")].some(
      (element) =>
        element.scrollWidth > element.clientWidth + 1 &&
        ["auto", "scroll", "visible"].includes(getComputedStyle(element).overflowX) &&
        element.getBoundingClientRect().right > window.innerWidth + 1,
    ),
  );

describe("at 960×640", () => {
  it("the enrolment subtitle keeps ML-KEM-768 on one line", async () => {
    const context = await stack.newContext(least);
    try {
      const { page: enrolling } = await openPage(context);
      await enrolling.getByPlaceholder("Email or nickname").fill(peer.nickname);
      await enrolling.getByPlaceholder("Password", { exact: true }).fill("correct-horse-9");
      await enrolling.getByRole("button", { name: "Sign In Securely" }).click();
      const subtitle = enrolling.getByText("Register this computer as an", { exact: false });
      await subtitle.waitFor();
      await shot(enrolling, "least-size-01-enrolment");
      const names = await subtitle.evaluate((node) =>
        [...(node.textContent ?? "").matchAll(/ML-(KEM|DSA)-\d+/g)].map((match) => {
          // the name's own characters, wherever the text was split around it
          const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
          const range = document.createRange();
          let seen = 0;
          for (let at = walker.nextNode(); at; at = walker.nextNode()) {
            const length = at.textContent?.length ?? 0;
            if (match.index >= seen && match.index < seen + length) {
              range.setStart(at, match.index - seen);
              range.setEnd(at, match.index - seen + match[0].length);
              break;
            }
            seen += length;
          }
          const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
          return `${match[0]}: ${tops.size} line(s)`;
        }),
      );
      expect(names).toEqual(["ML-KEM-768: 1 line(s)", "ML-DSA-65: 1 line(s)"]);
    } finally {
      await context.close();
    }
  });

  it("a chat holds its names, a voice note and the composer within their places", async () => {
    const { plaintext, metadata } = voiceNoteContent({
      audioBytes: wavFile(1, 0.3),
      mimeType: "audio/wav",
      durationSec: 1,
      waveform: Array.from({ length: 36 }, (_, at) => (at % 6) / 6),
    });
    const sent = await peer.sendFile(nodeId, plaintext, metadata);
    expect(sent.detail).toBeUndefined();

    await page.getByTestId("tab-mesh").click();
    const entry = page.getByTestId(`peer-entry-${peer.nodeId}`);
    await entry.click();
    await page.getByTestId("voice-play").waitFor();
    await shot(page, "least-size-02-chat");

    const header = page.getByTestId("peer-header");
    const names = {
      "list entry": entry.locator("span.truncate").first(),
      "header node": page.getByTestId("peer-header-name"),
      "header nickname": header.getByText(`@${peer.nickname}`),
      "header owner": page.getByTestId("peer-header-owner"),
    };
    for (const [what, name] of Object.entries(names)) {
      const container = what === "list entry" ? entry : header;
      expect({ what, ...(await measure(name, container)) }).toEqual({ what, inside: true, showsFew: true, lines: 1 });
    }
    expect({ call: await measure(page.getByTestId("call-button"), header) }).toMatchObject({
      call: { inside: true, lines: 1 },
    });

    const bubble = page.getByTestId("message-bubble").filter({ has: page.getByTestId("voice-player") });
    const bubbleBox = bubble.locator("> div");
    // The play button holds an icon, no text.
    for (const [part, lines] of [
      ["voice-play", 0],
      ["voice-speed", 1],
      ["voice-time", 1],
    ] as const) {
      expect({ part, ...(await measure(bubble.getByTestId(part), bubbleBox, 0)) }).toMatchObject({
        part,
        inside: true,
        lines,
      });
    }

    // The placeholder shows at least up to the name of its algorithm, whole.
    const composer = page.getByTestId("composer-input");
    const placeholder = await composer.evaluate((node) => {
      const input = node as HTMLInputElement;
      const style = getComputedStyle(input);
      const context = document.createElement("canvas").getContext("2d")!;
      context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const upTo = input.placeholder.slice(0, input.placeholder.indexOf("ML-KEM-768") + "ML-KEM-768".length);
      const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return { upTo, fits: context.measureText(`${upTo}…`).width <= room };
    });
    expect(placeholder).toEqual({ upTo: "Write an ML-KEM-768", fits: true });
    expect(await overflows(page)).toBe(false);
  });

  it("a group's header keeps a few characters of its name and its buttons on one line", async () => {
    const created = await peer.call("POST", "/api/mesh/groups", {
      name: "The finance department's quarterly planning and budgeting group",
      creator_node_id: peer.nodeId,
      member_node_ids: [nodeId],
    });
    const entry = page.getByTestId(`group-entry-${created.group.id}`);
    await entry.click();
    const header = page.getByTestId("group-header");
    await header.waitFor();
    await shot(page, "least-size-03-group");
    for (const [what, few] of [
      ["group-header-name", 3],
      ["call-button", 0],
      ["delete-or-leave-group", 0],
    ] as const) {
      expect({ what, ...(await measure(page.getByTestId(what), header, few)) }).toEqual({
        what,
        inside: true,
        showsFew: true,
        lines: 1,
      });
    }
    expect(await overflows(page)).toBe(false);
    await page.getByTestId(`peer-entry-${peer.nodeId}`).click();
    await page.getByTestId("peer-header").waitFor();
  });

  it("Escape cancels the edit of a message: the bar goes, the composer empties and the message keeps its text", async () => {
    await page.getByTestId("composer-input").fill("Il testo di prima");
    await page.getByTestId("composer-send").click();
    await page.getByTestId("message-text").filter({ hasText: "Il testo di prima" }).waitFor();
    await page.getByTestId("edit-message").last().click();
    await page.getByTestId("editing-banner").waitFor();
    await page.getByTestId("composer-input").fill("Il testo cambiato");
    await page.getByTestId("composer-input").press("Escape");
    await page.getByTestId("editing-banner").waitFor({ state: "detached" });
    expect(await page.getByTestId("composer-input").inputValue()).toBe("");
    expect(await page.getByTestId("message-text").allTextContents()).toEqual(["Il testo di prima"]);
    await page.getByTestId("edit-message").last().click();
    await page.getByTestId("editing-banner").waitFor();
    expect(await page.getByTestId("composer-input").inputValue()).toBe("Il testo di prima");
    // Escape from anywhere on the page, not only from the field, cancels it too.
    await page.getByTestId("peer-header").click();
    await page.keyboard.press("Escape");
    await page.getByTestId("editing-banner").waitFor({ state: "detached" });
    expect(alerts).toEqual([]);
  });
});
