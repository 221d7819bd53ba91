// @vitest-environment happy-dom
import { act, useSyncExternalStore } from "react";
import { createRoot, type Root } from "react-dom/client";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FriendList } from "../requests/contacts";
import type { DocspaceTree } from "../requests/folders";
import type { MeshPeer } from "../requests/mesh";
import { useMessaging } from "../messaging/useMessaging";
import { createVaultActions } from "../vault/vaultActions";
import { createFormActions } from "../session/formActions";
import { MainLayout } from "./MainLayout";
import { RenderBoundary, RenderFailure, renderFailureText } from "../shared/RenderBoundary";
import { rootFixture, node, session } from "./testing/fakeServices";
import { textsFor } from "../shared/texts";

// Screens get answers through the request functions, which normalise them; these records skip that
// step, as a screen fault would, to show what the window does when a tab cannot render.
const peerWithObjectName = [{ node_id: "p", kem_public_key: "k", name: { first: "Ana" } }] as unknown as MeshPeer[];
const friends: FriendList = { friends: [], incoming_requests: [], outgoing_requests: [] };
const treeWithNumberName = {
  folders: [{ id: "x", name: 5, scope: "personal" }],
  companies: [],
  hasOrganization: false,
} as unknown as DocspaceTree;

const texts = textsFor("en");
let container: HTMLElement;
let root: Root;
let logged: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  logged.mockRestore();
});

function mount(peers: readonly MeshPeer[], tree: DocspaceTree | undefined, activeTab: "mesh" | "documents") {
  const fixture = rootFixture({}, { booting: false, currentSession: session(), localNode: node(), activeTab });
  const { store, services, actions } = fixture;
  const forms = createFormActions(store, services, actions);
  const vault = createVaultActions(store, services as never, undefined);
  const reloads = vi.fn(async () => undefined);
  const queryClient = new QueryClient();
  function Layout() {
    const state = useSyncExternalStore(store.subscribe, store.get);
    const messaging = useMessaging({
      store,
      state,
      services: services as never,
      queryClient,
      texts,
      polls: { peers, groups: [], friends, peerPage: undefined, groupPage: undefined, activeCall: null },
    });
    return (
      <MainLayout
        state={state}
        store={store}
        services={services}
        data={{
          documentList: [],
          docspaceTree: tree,
          peerNodes: peers,
          unreadTotal: 0,
          friendData: friends,
          pendingQuorum: 0,
          messagingPolls: {} as never,
          refusedLists: [],
        }}
        texts={texts}
        update={store.update}
        root={actions}
        forms={forms}
        messaging={messaging}
        vault={vault}
        onSync={() => undefined}
        onReloadData={reloads}
        quorum={services as never}
      />
    );
  }
  act(() =>
    root.render(
      <QueryClientProvider client={queryClient}>
        <Layout />
      </QueryClientProvider>,
    ),
  );
  return { store, reloads };
}

const byTestId = (id: string) => container.querySelector(`[data-testid="${id}"]`);

async function click(element: Element | null) {
  await act(async () => (element as HTMLElement).click());
}

describe("a tab that fails to render", () => {
  it.each([
    ["a node whose name is an object", "mesh", peerWithObjectName, undefined, () => undefined],
    [
      "a folder whose name is a number, while searching",
      "documents",
      [],
      treeWithNumberName,
      (update: (patch: object) => void) => update({ vaultSearch: "report" }),
    ],
  ] as const)(
    "%s shows the error in the tab, keeps the sidebar and logs the cause",
    async (_, tab, peers, tree, then) => {
      const { store, reloads } = mount(peers, tree, tab);
      await act(async () => then(store.update));

      expect(byTestId(`tab-content-${tab}`)?.textContent).toContain(renderFailureText);
      expect(byTestId("render-failure-retry")?.textContent).toContain(texts.syncPqc);
      expect(logged).toHaveBeenCalledWith("A screen failed to render:", expect.any(Error), expect.any(String));

      // The way back: another tab renders, and the data can be fetched again.
      await click(byTestId("tab-node"));
      expect(byTestId("tab-content-node")?.textContent).not.toContain(renderFailureText);
      await click(byTestId(`tab-${tab}`));
      await click(byTestId("render-failure-retry"));
      expect(reloads).toHaveBeenCalledOnce();

      // Locking from the sidebar still works.
      await click(container.querySelector(`[data-tip="${texts.lockVaultTitle}"]`));
      expect(store.get().locked).toBe(true);
    },
  );
});

describe("the whole app failing to render", () => {
  it("shows the error with its way back and runs the failure step once, after logging", async () => {
    const wipe = vi.fn(() => expect(logged).toHaveBeenCalled());
    const reload = vi.fn();
    function Broken(): never {
      throw new Error("a root that cannot render");
    }
    act(() =>
      root.render(
        <RenderBoundary onFailure={wipe} fallback={() => <RenderFailure actionLabel="Reload" onAction={reload} />}>
          <Broken />
        </RenderBoundary>,
      ),
    );
    expect(container.textContent).toContain(renderFailureText);
    expect(wipe).toHaveBeenCalledOnce();
    await click(byTestId("render-failure-retry"));
    expect(reload).toHaveBeenCalledOnce();
  });
});
