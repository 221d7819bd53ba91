import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it, vi } from "vitest";
import type { MessagingRoot } from "./messagingStore";
import { createStore } from "../shared/store";
import { messagingTestState } from "./testing/messagingStore";
import { node, session } from "../foundation/testing/records";
import { textsFor } from "../shared/texts";
import { Composer } from "./Composer";
import type { Messaging } from "./useMessaging";

const bea = { node_id: "bea", name: "Bea", kem_public_key: "kb" };
const editing = { id: "m1", sender_node_id: "node-1", created_at: "t", message_type: "chat" as const };

function markup(state: Partial<MessagingRoot>): string {
  const store = createStore<MessagingRoot>({
    ...messagingTestState(),
    currentSession: session(),
    localNode: node(),
    selectedPeer: bea,
    ...state,
  });
  const actions = new Proxy({}, { get: () => vi.fn() }) as Messaging["actions"];
  return renderToStaticMarkup(
    <Composer state={store.get()} texts={textsFor("en")} update={store.update} actions={actions} />,
  );
}

describe("the composer", () => {
  it.each([
    ["idle", {}, ["voice-record", "voice-dictate", "composer-input", "file-chooser"], []],
    [
      "editing: the recorder bar stays for dictate-and-send",
      { editingMessage: editing },
      ["editing-banner", "voice-dictate", "composer-input"],
      [],
    ],
    ["recording", { recordingVoice: true }, ["voice-record"], ["composer-input", "composer-send"]],
  ])("%s", (_case, state, shown, hidden) => {
    const html = markup(state);
    for (const id of shown) expect(html).toContain(`data-testid="${id}"`);
    for (const id of hidden) expect(html).not.toContain(`data-testid="${id}"`);
  });
});
