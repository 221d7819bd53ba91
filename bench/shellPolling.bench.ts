// Requests per minute of the shell's polls and heartbeat in each state, on a simulated clock, against what the
// polling schedule allows; and the main layout's render time per poll against plain rows of the same count.
import "./nodeClient";
import { performance } from "node:perf_hooks";
import { createElement } from "react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { renderToStaticMarkup } from "react-dom/server";
import type { DocumentItem } from "../web/requests/documents";
import type { MeshPeer } from "../web/requests/mesh";
import { useMessaging } from "../web/messaging/useMessaging";
import { MainLayout } from "../web/app/MainLayout";
import { createFormActions } from "../web/session/formActions";
import { heartbeatIntervalMs } from "../web/app/heartbeat";
import type { PollContext } from "../web/app/pollPlan";
import { createRootActions } from "../web/app/rootActions";
import { createRootStore, initialRootState } from "../web/app/rootState";
import { scheduleAllows, simulatePolling } from "../web/app/testing/pollSimulation";
import { textsFor } from "../web/shared/texts";
import { createVaultActions } from "../web/vault/vaultActions";
import { benchSize, loadAverage, ratio, spreadText } from "./figures";

const minute = 60_000;
const allow = (interval: number) => scheduleAllows(interval, minute);
const base: PollContext = {
  signedIn: true,
  nodeId: "node-1",
  locked: false,
  needsPinSetup: false,
  selectedPeerNodeId: null,
  selectedGroupId: null,
  chatShown: true,
  lookedAt: true,
};
const lockedAllowance = allow(4_000) + allow(8_000) + allow(5_000) + allow(2_500) + allow(heartbeatIntervalMs);
// Unlocked adds the documents, the folder tree and the pending quorum requests.
const unlockedAllowance = lockedAllowance + allow(6_000) + allow(10_000) + allow(3_500);
// An open chat polls its page every 3.5 s, and each page read refreshes its list once more.
const chatAllowance = 2 * allow(3_500);

const states: { name: string; ctx: PollContext; hidden: boolean; allowed: number }[] = [
  { name: "unlocked, no chat open", ctx: base, hidden: false, allowed: unlockedAllowance },
  {
    name: "unlocked, a direct chat open",
    ctx: { ...base, selectedPeerNodeId: "peer-1" },
    hidden: false,
    allowed: unlockedAllowance + chatAllowance,
  },
  { name: "locked", ctx: { ...base, locked: true }, hidden: false, allowed: lockedAllowance },
  { name: "hidden (locked)", ctx: { ...base, locked: true }, hidden: true, allowed: lockedAllowance },
  {
    name: "hidden during a call, chat open",
    ctx: { ...base, selectedPeerNodeId: "peer-1", lookedAt: false },
    hidden: true,
    allowed: unlockedAllowance,
  },
  {
    name: "PIN setup",
    ctx: { ...base, needsPinSetup: true },
    hidden: false,
    allowed: allow(8_000) + allow(heartbeatIntervalMs),
  },
];

console.log(
  `requests per minute (simulated clock) against the polling schedule; target ratio <= 1.00; ${loadAverage()}`,
);
for (const state of states) {
  const counts = await simulatePolling(state.ctx, { hidden: state.hidden, heartbeat: true, durationMs: minute });
  const total = Object.values(counts).reduce((sum, n) => sum + n, 0);
  console.log(
    `  ${state.name.padEnd(34)} ${String(total).padStart(4)} requests  schedule ${String(state.allowed).padStart(4)}  ratio ${(total / state.allowed).toFixed(2)}`,
  );
}

// Render time per poll: the unlocked root's layout with a typical amount of data.
const peers: MeshPeer[] = Array.from({ length: 40 }, (_, i) => ({
  node_id: `peer-${i}`,
  name: `Node ${i}`,
  kem_public_key: "k",
  runtime_status: i % 3 === 0 ? "online" : "offline",
  unread_count: i % 4,
}));
const documents: DocumentItem[] = Array.from({ length: 80 }, (_, i) => ({
  id: `doc-${i}`,
  name: `Report ${i}.pdf`,
  size: 1_000 * i,
  owner: "ana@example.org",
  mimeType: "application/pdf",
  status: "active",
  sharedWithMe: false,
  sharesCount: 0,
  kemAlgorithm: "ML-KEM-768",
}));
const store = createRootStore({
  ...initialRootState("en", 3),
  booting: false,
  currentSession: { accessToken: "t", user: { id: "u1", email: "ana@example.org", nickname: "ana" } },
  localNode: {
    id: "node-1",
    name: "Desk",
    trustStatus: "verified",
    enrolledAt: "",
    lastHeartbeatAt: "",
    coreUrl: "",
    ownerEmail: "ana@example.org",
    ownerId: "u1",
  },
});
const unused = () => Promise.reject(new Error("not in a benchmark"));
const services = new Proxy({}, { get: () => unused }) as never;
const root = createRootActions(store, services);
const forms = createFormActions(store, services, root);
const texts = textsFor("en");
const queryClient = new QueryClient();
const friendData = { friends: [], incoming_requests: [], outgoing_requests: [] };
const messagingPolls = {
  peers,
  groups: [],
  friends: friendData,
  peerPage: undefined,
  groupPage: undefined,
  activeCall: null,
};
function Layout({ tab }: { tab: "home" | "mesh" }) {
  const state = { ...store.get(), activeTab: tab };
  const messaging = useMessaging({ store, state, services, queryClient, texts, polls: messagingPolls });
  return createElement(MainLayout, {
    state,
    store,
    services,
    data: {
      documentList: documents,
      docspaceTree: undefined,
      peerNodes: peers,
      unreadTotal: 60,
      friendData,
      pendingQuorum: 0,
      messagingPolls,
      refusedLists: [],
    },
    texts,
    update: store.update,
    root,
    forms,
    messaging,
    vault: createVaultActions(store, services, undefined),
    onSync: () => undefined,
    onReloadData: async () => undefined,
    quorum: services,
  });
}
const layout = (tab: "home" | "mesh") =>
  createElement(QueryClientProvider, { client: queryClient }, createElement(Layout, { tab }));
const plainRows = () =>
  createElement(
    "div",
    null,
    peers.map((peer) => createElement("p", { key: peer.node_id }, peer.name)),
    documents.slice(0, 5).map((document) => createElement("p", { key: document.id }, document.name)),
  );

function timePerRender(render: () => unknown, runs: number): number {
  for (let i = 0; i < Math.min(50, runs); i++) render();
  const start = performance.now();
  for (let i = 0; i < runs; i++) render();
  return (performance.now() - start) / runs;
}

const runs = benchSize("KV_BENCH_RENDERS", 400, 1);
const reference = timePerRender(() => renderToStaticMarkup(plainRows()), runs);
console.log(`root layout render per poll (${runs} renders, 40 peers, 80 documents)`);
console.log(`  plain rows (reference)            ${reference.toFixed(3)} ms`);
for (const tab of ["home", "mesh"] as const) {
  const time = timePerRender(() => renderToStaticMarkup(layout(tab)), runs);
  console.log(
    `  main layout, tab ${tab.padEnd(16)} ${time.toFixed(3)} ms  ratio ${spreadText([ratio(time, reference)], 2)}x`,
  );
}
console.log("  target: well under one frame (16 ms) per poll");
