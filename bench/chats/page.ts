// Page entry of the chat benchmarks for the web view's engine: the chat tab rendered into the page with the app's own
// state, effects and decryption, fed the way a poll feeds it; figures are handed back as plain data.
import { QueryClient, replaceEqualDeep } from "@tanstack/react-query";
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import type { MeshGroup } from "../../web/requests/groups";
import type { MeshMessage, MeshPeer } from "../../web/requests/mesh";
import { MeshTab } from "../../web/messaging/MeshTab";
import type { MessagingServices } from "../../web/messaging/messagingServices";
import type { MessagingPolls } from "../../web/messaging/messagingView";
import { useMessaging } from "../../web/messaging/useMessaging";
import { createRootStore, initialRootState, type RootStore } from "../../web/app/rootState";
import { textsFor } from "../../web/shared/texts";
import { benchVault } from "../crypto/benchmarks";

const me = "node-me";
const texts = textsFor("en");
const friends = { friends: [], incoming_requests: [], outgoing_requests: [] };
const mine = benchVault();
const sender = benchVault();

function freshStore(): RootStore {
  return createRootStore({
    ...initialRootState("en", 3),
    booting: false,
    currentSession: { accessToken: "t", user: { id: "u1", email: "ana@example.org" } },
    localNode: {
      id: me,
      name: "Desk",
      trustStatus: "verified",
      enrolledAt: "",
      lastHeartbeatAt: "",
      coreUrl: "",
      ownerEmail: "ana@example.org",
      ownerId: "u1",
    },
  });
}

const services = {
  decryptMeshMessage: (message, node, signers) => mine.decryptMeshMessage(message, node, signers),
  decryptGroupMeshMessage: (message, node, signers) => mine.decryptGroupMeshMessage(message, node, signers),
} as MessagingServices;

function Tab({ store, polls }: { store: RootStore; polls: MessagingPolls }) {
  const state = store.get();
  const messaging = useMessaging({ store, state, services, queryClient, texts, polls });
  return createElement(MeshTab, { state, texts, update: store.update, messaging, friendData: friends });
}
const queryClient = new QueryClient();

/** Renders the tab and re-renders it on every store change, as the root does. */
function mount(store: RootStore, polls: () => MessagingPolls): { root: Root; container: HTMLElement; render(): void } {
  const container = document.createElement("div");
  container.style.cssText = "position:fixed;inset:0;height:800px;overflow:hidden";
  document.body.appendChild(container);
  const root = createRoot(container);
  const render = () => flushSync(() => root.render(createElement(Tab, { store, polls: polls() })));
  store.subscribe(render);
  render();
  return { root, container, render };
}

async function newMessages(peer: MeshPeer, count: number, round: number): Promise<MeshMessage[]> {
  const identity = await sender.generateDeviceIdentity();
  const messages: MeshMessage[] = [];
  for (let i = 0; i < count; i++) {
    const payload = await sender.encryptMeshPayload(
      peer.node_id,
      me,
      (await mine.generateDeviceIdentity()).publicKemKey,
      `Messaggio ${round}.${i}: ci vediamo alle 18:30 in stazione.`,
    );
    messages.push({
      id: `m-${round}-${i}`,
      sender_node_id: peer.node_id,
      recipient_node_id: me,
      sender_node_name: "Bea",
      sender_kv_public_key: identity.publicSigningKey,
      created_at: new Date(Date.UTC(2026, 0, 1, 10, round, i)).toISOString(),
      message_type: "chat",
      ...payload,
    });
  }
  return messages;
}

/** Resolves once every message of the list shows a decrypted text. */
function allShown(container: HTMLElement, count: number): Promise<void> {
  const done = () => {
    const shown = container.querySelectorAll("[data-testid=message-text]");
    return shown.length === count && [...shown].every((node) => node.textContent?.startsWith("Messaggio"));
  };
  return new Promise((resolve) => {
    if (done()) return resolve();
    const observer = new MutationObserver(() => {
      if (!done()) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(container, { subtree: true, childList: true, characterData: true });
  });
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];

/** From the poll that brings 10 new messages to all of them shown decrypted, against decrypting them bare. */
async function conversation(runs: number) {
  const peer: MeshPeer = {
    node_id: "node-bea",
    name: "Bea",
    kem_public_key: "k",
    kv_public_key: (await sender.generateDeviceIdentity()).publicSigningKey,
    runtime_status: "online",
  };
  const registered = new Map([[peer.node_id, peer.kv_public_key as string]]);
  const shown: number[] = [];
  const bare: number[] = [];
  for (let run = 0; run < runs; run++) {
    const messages = await newMessages(peer, 10, run);
    let start = performance.now();
    for (const message of messages) await mine.decryptMeshMessage(message, me, registered);
    bare.push(performance.now() - start);

    const store = freshStore();
    store.update({ selectedPeer: peer });
    let page: MeshMessage[] = [];
    const polls = (): MessagingPolls => ({
      peers: [peer],
      groups: [],
      friends,
      peerPage: { messages: page, hasMore: false },
      groupPage: undefined,
      activeCall: null,
    });
    const view = mount(store, polls);
    start = performance.now();
    page = messages;
    view.render();
    await allShown(view.container, messages.length);
    shown.push(performance.now() - start);
    view.root.unmount();
    view.container.remove();
  }
  return { shownMs: median(shown), bareMs: median(bare) };
}

/** One poll's render of a chat list of 200 peers and 50 groups, against plain rows of the same count. */
function chatList(runs: number) {
  const peersAt = (round: number): MeshPeer[] =>
    Array.from({ length: 200 }, (_, i) => ({
      node_id: `peer-${i}`,
      name: `Node ${i}`,
      kem_public_key: "k",
      owner_email: `user${i}@example.org`,
      owner_nickname: `user${i}`,
      os_name: i % 3 ? "Linux" : "iOS",
      runtime_status: i % 4 ? "offline" : "online",
      // a poll changes a few entries
      unread_count: (i % 5) + (i % 67 === round % 67 ? 1 : 0),
      last_message_at: new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString(),
    }));
  const groupsAt = (round: number): MeshGroup[] =>
    Array.from({ length: 50 }, (_, i) => ({
      id: `group-${i}`,
      name: `Group ${i}`,
      creator_node_id: me,
      members: Array.from({ length: 4 }, (_, m) => ({
        node_id: `peer-${i + m}`,
        kem_public_key: "k",
        name: `Node ${i + m}`,
      })),
      unread_count: (i % 3) + (i === round % 50 ? 1 : 0),
    }));
  let round = 0;
  // The query cache keeps the records a poll did not change, as the app's polls do.
  let peers = peersAt(round);
  let groups = groupsAt(round);
  const store = freshStore();
  const polls = (): MessagingPolls => ({
    peers,
    groups,
    friends,
    peerPage: undefined,
    groupPage: undefined,
    activeCall: null,
  });
  const view = mount(store, polls);
  const plain = document.createElement("div");
  document.body.appendChild(plain);
  const plainRoot = createRoot(plain);
  const renderPlain = () => {
    const rows = [
      ...peersAt(round).map((peer) => `${peer.name} ${peer.unread_count}`),
      ...groupsAt(round).map((group) => `${group.name} ${group.unread_count}`),
    ];
    flushSync(() =>
      plainRoot.render(
        createElement(
          "div",
          null,
          rows.map((row) => createElement("p", { key: row }, row)),
        ),
      ),
    );
  };
  const tab: number[] = [];
  const rows: number[] = [];
  for (let run = 0; run < runs; run++) {
    round += 1;
    peers = replaceEqualDeep(peers, peersAt(round));
    groups = replaceEqualDeep(groups, groupsAt(round));
    let start = performance.now();
    view.render();
    tab.push(performance.now() - start);
    start = performance.now();
    renderPlain();
    rows.push(performance.now() - start);
  }
  view.root.unmount();
  plainRoot.unmount();
  return { tabMs: median(tab), rowsMs: median(rows) };
}

(globalThis as { kvChatBenchmark?: (conversations: number, renders: number) => Promise<unknown> }).kvChatBenchmark =
  async (conversations, renders) => ({
    conversation: await conversation(conversations),
    list: chatList(renders),
  });
