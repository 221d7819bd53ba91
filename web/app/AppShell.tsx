import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { type QueryClient, useQueries, useQueryClient } from "@tanstack/react-query";
import { generations } from "../foundation/generations";
import { isDesktopShell } from "../foundation/hostObject";
import type { FriendList } from "../requests/contacts";
import type { DocumentItem } from "../requests/documents";
import type { DocspaceTree } from "../requests/folders";
import type { GroupMessage, MeshGroup } from "../requests/groups";
import type { MessagePage } from "../requests/messagePages";
import type { MeshMessage, MeshPeer } from "../requests/mesh";
import { peerNodesOf, unreadTotalOf } from "../messaging/chatListValues";
import type { MessagingServices } from "../messaging/messagingServices";
import { initialMessagingState } from "../messaging/messagingState";
import { loadPinnedChats } from "../messaging/pinnedChats";
import { useMessaging } from "../messaging/useMessaging";
import { type AutoLockEnvironment, autoLockDependencies, installAutoLock, noHeldOffLocks } from "./autoLock";
import { emptyFriendList } from "./dashboardValues";
import { EndpointLockGate } from "../session/EndpointLockGate";
import { EnrollmentScreen } from "../session/EnrollmentScreen";
import { createFormActions } from "../session/formActions";
import { startHeartbeat } from "./heartbeat";
import { listenHostEvent } from "./hostEvents";
import { useHostIntegration } from "./hostIntegration";
import { LoginScreen } from "../session/LoginScreen";
import { MainLayout, type PolledView } from "./MainLayout";
import { shownRefusals } from "./ListRefusals";
import { isRefusedAnswer } from "../foundation/http/bodyReader";
import { RenderBoundary, RenderFailure } from "../shared/RenderBoundary";
import type { QuorumRequest } from "../requests/quorum";
import { useQuorumApprovals } from "../quorum/useQuorumApprovals";
import { type PollFetchers, type PolledQueryName, polledQueries } from "./pollPlan";
import { useWindowLookedAt } from "./windowAttention";
import { createRootActions, idleMinutesStorageKey } from "./rootActions";
import { type CallSession, type RootState, createRootStore, initialRootState, shellStateOf } from "./rootState";
import type { AppServices } from "./services";
import { parseIdleMinutes } from "../session/shellState";
import { chooseStartupLanguage, textsFor } from "../shared/texts";
import { PageSpinner } from "../shared/ui";
import { CallOverlaySlot } from "../voice/CallOverlaySlot";
import { callSignersOf, rereadCallSigners } from "../voice/callSigners";
import { pollKeys } from "../messaging/pollKeys";
import { callHoldsLocks } from "../voice/callView";
import { pageStorage, readFavourites } from "../vault/favourites";
import { useVaultActions } from "../vault/useVaultActions";

function storedIdleMinutes(): string | null {
  try {
    return window.localStorage.getItem(idleMinutesStorageKey);
  } catch {
    return null;
  }
}

function pageEnvironment(): AutoLockEnvironment {
  return {
    window,
    document,
    listenHost: isDesktopShell() ? (event, handler) => listenHostEvent(event, () => handler()) : null,
  };
}

/** Runs the nine polls for the current state and reduces their data to what the screens show. */
function usePolledView(
  state: RootState,
  lookedAt: boolean,
  fetchers: PollFetchers,
  queryClient: QueryClient,
  root: { mirrorCall: (call: CallSession | null | undefined) => void },
  applyQuorumPoll: (list: readonly QuorumRequest[] | undefined, active: boolean) => void,
): PolledView {
  const nodeId = state.localNode?.id ?? null;
  const queries = polledQueries(
    {
      signedIn: state.currentSession !== null,
      nodeId,
      locked: state.locked,
      needsPinSetup: state.needsPinSetup,
      selectedPeerNodeId: state.selectedPeer?.node_id ?? null,
      selectedGroupId: state.selectedGroup?.id ?? null,
      chatShown: state.activeTab === "mesh",
      lookedAt,
    },
    fetchers,
    (queryKey) => void queryClient.invalidateQueries({ queryKey }),
    (queryKey) => queryClient.getQueryData(queryKey),
  );
  const results = useQueries({ queries });
  const result = (name: PolledQueryName) => results[queries.findIndex((query) => query.name === name)];
  const data = (name: PolledQueryName) => result(name)?.data;
  const refusedKey = shownRefusals.filter((name) => isRefusedAnswer(result(name)?.error)).join(" ");
  const activeCall = data("activeCallQuery") as CallSession | null | undefined;
  useEffect(() => root.mirrorCall(activeCall), [root, activeCall]);
  const quorumList = data("pendingQuorumQuery") as QuorumRequest[] | undefined;
  const quorumActive = nodeId !== null && !!state.currentSession?.accessToken;
  useEffect(() => applyQuorumPoll(quorumList, quorumActive), [applyQuorumPoll, quorumList, quorumActive]);

  const peers = data("meshPeersQuery") as MeshPeer[] | undefined;
  const groups = data("meshGroupsQuery") as MeshGroup[] | undefined;
  const documents = data("documentsQuery") as DocumentItem[] | undefined;
  const friends = data("friendsQuery") as FriendList | undefined;
  const peerPage = data("meshMessagesQuery") as MessagePage<MeshMessage> | undefined;
  const groupPage = data("groupMessagesQuery") as MessagePage<GroupMessage> | undefined;
  const docspaceTree = data("docspaceTreeQuery") as DocspaceTree | undefined;
  const pendingQuorumCount = state.pendingQuorumRequests.length;
  return useMemo(() => {
    const peerNodes = peerNodesOf(peers, nodeId);
    const friendData = friends ?? emptyFriendList;
    return {
      documentList: documents ?? [],
      docspaceTree,
      peerNodes,
      unreadTotal: unreadTotalOf(peerNodes, groups),
      friendData,
      pendingQuorum: pendingQuorumCount,
      messagingPolls: { peers, groups, friends: friendData, peerPage, groupPage, activeCall },
      refusedLists: refusedKey === "" ? [] : (refusedKey.split(" ") as PolledQueryName[]),
    };
  }, [
    peers,
    groups,
    documents,
    docspaceTree,
    friends,
    nodeId,
    pendingQuorumCount,
    peerPage,
    groupPage,
    activeCall,
    refusedKey,
  ]);
}

export interface AppShellProps {
  services: AppServices;
  pollFetchers: PollFetchers;
  messagingServices: MessagingServices;
}

/** The root of the client: the only owner of the state more than one screen reads. */
export function AppShell({ services, pollFetchers, messagingServices }: AppShellProps) {
  const queryClient = useQueryClient();
  const [store] = useState(() =>
    createRootStore(
      initialRootState(
        chooseStartupLanguage(),
        parseIdleMinutes(storedIdleMinutes()),
        readFavourites(pageStorage()),
        initialMessagingState(loadPinnedChats()),
      ),
    ),
  );
  const state = useSyncExternalStore(store.subscribe, store.get);
  const root = useMemo(() => createRootActions(store, services), [store, services]);
  const forms = useMemo(() => createFormActions(store, services, root), [store, services, root]);
  const vault = useVaultActions(store);
  const texts = textsFor(state.uiLanguage);
  useHostIntegration(state.uiLanguage, services);
  const token = state.currentSession?.accessToken ?? null;
  const nodeId = state.localNode?.id ?? null;

  const restored = useRef(false);
  useEffect(() => {
    if (restored.current) return;
    restored.current = true;
    void root.restore();
  }, [root]);

  useEffect(() => {
    services.setUnauthorizedHandler(root.onUnauthorized);
    return () => services.setUnauthorizedHandler(null);
  }, [services, root]);

  useEffect(() => {
    void root.refreshPinStatus(token);
  }, [root, token]);

  const callHeld = callHoldsLocks(state.activeCall, nodeId, state.joinedCallId);
  const autoLock = {
    locked: state.locked,
    needsPinSetup: state.needsPinSetup,
    idleMinutes: state.idleMinutes,
    callHeld,
  };
  const autoLockKey = autoLockDependencies({ ...autoLock, lockVault: root.lockVault, sessionToken: token });
  const heldOffLocks = useRef(noHeldOffLocks());
  useEffect(() => {
    if (!token) {
      heldOffLocks.current = noHeldOffLocks();
      return undefined;
    }
    return installAutoLock(pageEnvironment(), { ...autoLock, lockVault: root.lockVault }, heldOffLocks.current);
    // The dependency list is the one the triggers are defined to restart on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, autoLockKey);

  useEffect(() => {
    if (!token || !nodeId) return undefined;
    return startHeartbeat({
      nodeId,
      send: services.sendHeartbeat,
      succeeded: root.heartbeatSucceeded,
      failed: root.heartbeatFailed,
    });
  }, [services, root, token, nodeId]);

  useEffect(() => {
    const refetchAll = () => void queryClient.invalidateQueries();
    window.addEventListener("focus", refetchAll);
    document.addEventListener("visibilitychange", refetchAll);
    return () => {
      window.removeEventListener("focus", refetchAll);
      document.removeEventListener("visibilitychange", refetchAll);
    };
  }, [queryClient]);

  const onUnlocked = useCallback(() => store.update({ locked: false }), [store]);
  const onPinConfigured = useCallback(() => {
    store.update({ needsPinSetup: false });
    store.update({ locked: false });
  }, [store]);
  const signOut = useCallback(() => void root.signOut(), [root]);
  const quorum = useQuorumApprovals(store, services, queryClient, nodeId, signOut);
  const lookedAt = useWindowLookedAt();
  const view = usePolledView(state, lookedAt, pollFetchers, queryClient, root, quorum.applyPoll);
  const messaging = useMessaging({
    store,
    state,
    services: messagingServices,
    queryClient,
    texts,
    polls: view.messagingPolls,
  });
  const { peers, groups } = view.messagingPolls;
  const callSigners = useMemo(() => callSignersOf(state.activeCall, peers, groups), [state.activeCall, peers, groups]);
  const rereadSigners = useCallback(
    (call: object) =>
      rereadCallSigners(
        queryClient,
        { peers: pollKeys.meshPeers(nodeId ?? ""), groups: pollKeys.meshGroups(nodeId ?? "") },
        call,
      ),
    [queryClient, nodeId],
  );
  const refetchActiveCall = useCallback(
    () => void queryClient.invalidateQueries({ queryKey: ["mesh-active-call", nodeId] }),
    [queryClient, nodeId],
  );
  const reloadData = useCallback(() => queryClient.refetchQueries({ type: "active" }), [queryClient]);
  const failed = (retry: () => void) => (
    <RenderFailure actionLabel={texts.syncPqc} onAction={() => void reloadData().finally(retry)} />
  );
  const syncNow = useCallback(() => {
    if (nodeId) services.sendHeartbeat(generations.ticket(), nodeId).catch(() => undefined);
  }, [services, nodeId]);

  switch (shellStateOf(state)) {
    case "BOOTING":
    case "PIN_CHECK":
      return <PageSpinner />;
    case "SIGNED_OUT":
      return (
        <LoginScreen
          state={state}
          update={store.update}
          forms={forms}
          texts={texts}
          checkNickname={services.checkNickname}
          onLanguage={root.changeUiLanguage}
        />
      );
    case "NO_NODE":
      return <EnrollmentScreen state={state} update={store.update} forms={forms} texts={texts} onSignOut={signOut} />;
    case "PIN_SETUP":
    case "LOCKED":
      return (
        <EndpointLockGate
          key={state.needsPinSetup ? "setup" : "lock"}
          userEmail={state.currentSession?.user?.email ?? ""}
          nodeName={state.localNode?.name ?? ""}
          isLocked={state.locked}
          needsPinSetup={state.needsPinSetup}
          idleMinutes={state.idleMinutes}
          onChangeIdleMinutes={root.changeIdleMinutes}
          onUnlocked={onUnlocked}
          onPinConfigured={onPinConfigured}
          onForceLogout={signOut}
          services={services}
        />
      );
    case "UNLOCKED":
      // The lock triggers above and the lock gate stay outside: whatever the layout does, they work.
      return (
        <>
          <RenderBoundary fallback={failed}>
            <MainLayout
              state={state}
              store={store}
              services={services}
              data={view}
              texts={texts}
              update={store.update}
              root={root}
              forms={forms}
              vault={vault}
              messaging={messaging}
              onSync={syncNow}
              onReloadData={reloadData}
              quorum={quorum.actions}
            />
          </RenderBoundary>
          <RenderBoundary
            fallback={(retry) => (
              <div className="fixed right-4 bottom-4 rounded-2xl border border-red-500/30 bg-kv-panel">
                {failed(retry)}
              </div>
            )}
          >
            <CallOverlaySlot
              activeCall={state.activeCall}
              localNodeId={nodeId}
              signers={callSigners}
              rereadSigners={rereadSigners}
              locked={state.locked}
              joinedCallId={state.joinedCallId}
              joinCall={root.joinCall}
              leaveCall={root.leaveCall}
              refetchActiveCall={refetchActiveCall}
            />
          </RenderBoundary>
        </>
      );
  }
}
