// The chat effects the root runs on every screen, locked or not.
import { generations } from "../foundation/generations";
import { useEffect, useMemo, useRef } from "react";
import type { MeshGroup } from "../requests/groups";
import type { MeshPeer } from "../requests/mesh";
import type { MessagingRoot, MessagingStore } from "./messagingStore";
import type { UiTexts } from "../shared/texts";
import { groupSigners, peerSigners } from "./conversationScope";
import { decryptConversation } from "./decryptPass";
import { refreshedGroup } from "./groupRefresh";
import { emptyPaging, type ChatMessage, withEntries } from "./messagingState";
import type { MessagingServices } from "./messagingServices";
import { incomingCallNotification, newMessageNotifications, pageTitleFor, type UnreadMemory } from "./notifications";

export interface EffectInputs {
  store: MessagingStore;
  state: MessagingRoot;
  services: MessagingServices;
  texts: UiTexts;
  peerNodes: readonly MeshPeer[];
  peersLoaded: boolean;
  groups: readonly MeshGroup[] | undefined;
  unreadTotal: number;
  activeCall: unknown;
  peerConversation: readonly ChatMessage[];
  groupConversation: readonly ChatMessage[];
  followNewest(): void;
}

function useTitleAndNotifications({
  services,
  texts,
  peerNodes,
  groups,
  unreadTotal,
  activeCall,
  state,
}: EffectInputs) {
  useEffect(() => {
    document.title = pageTitleFor(unreadTotal);
  }, [unreadTotal]);

  const memory = useRef<UnreadMemory>({ peerTotal: null, groupTotal: null });
  useEffect(() => {
    const evaluated = newMessageNotifications(memory.current, peerNodes, groups ?? [], texts);
    memory.current = evaluated.memory;
    for (const note of evaluated.notifications) services.notify(note.title, note.body);
  }, [services, peerNodes, groups, texts]);

  const lastNotifiedCallId = useRef<string | null>(null);
  const nodeId = state.localNode?.id ?? null;
  useEffect(() => {
    const call = activeCall as Parameters<typeof incomingCallNotification>[0];
    const note = incomingCallNotification(call, nodeId, lastNotifiedCallId.current, texts);
    if (!note || !call?.id) return;
    lastNotifiedCallId.current = call.id;
    services.notify(note.title, note.body);
  }, [services, activeCall, nodeId, texts]);
}

function useOpenChatUpkeep({ store, state, peerNodes, peersLoaded, groups }: EffectInputs) {
  const peerId = state.selectedPeer?.node_id ?? null;
  const groupId = state.selectedGroup?.id ?? null;
  useEffect(() => {
    store.update(emptyPaging());
  }, [store, peerId, groupId]);

  useEffect(() => {
    if (peerId !== null && peersLoaded && !peerNodes.some((peer) => peer.node_id === peerId)) {
      store.update({ selectedPeer: null });
    }
  }, [store, peerId, peerNodes, peersLoaded]);

  const held = state.selectedGroup;
  useEffect(() => {
    if (!held) return;
    const next = refreshedGroup(held, groups);
    if (next !== held) store.update({ selectedGroup: next });
  }, [store, held, groups]);
}

/** Decrypts a shown conversation into memory while the endpoint is unlocked; a newer pass discards an older one. */
function useDecryptPass(inputs: EffectInputs, kind: "peer" | "group") {
  const { store, state, services, texts, followNewest } = inputs;
  const conversation = kind === "peer" ? inputs.peerConversation : inputs.groupConversation;
  const node = state.localNode?.id ?? null;
  const canDecrypt = state.currentSession !== null && node !== null && !state.locked && !state.needsPinSetup;
  const placeholder = kind === "peer" ? texts.encryptedForOtherNode : texts.encryptedGroupOtherNode;
  const signers = useMemo(
    () => (kind === "peer" ? peerSigners(state.selectedPeer) : groupSigners(state.selectedGroup)),
    [kind, state.selectedPeer, state.selectedGroup],
  );
  useEffect(() => {
    if (!canDecrypt || !node || conversation.length === 0) return undefined;
    let superseded = false;
    // a lock or a session end may come before the effect's own cleanup does
    const ticket = generations.ticket();
    const decrypt = (message: ChatMessage) =>
      kind === "peer"
        ? services.decryptMeshMessage(message, node, signers)
        : services.decryptGroupMeshMessage(message, node, signers);
    const known = store.get();
    void decryptConversation(
      conversation,
      { texts: known.decryptedTexts, ciphertexts: known.decryptedCiphertexts },
      decrypt,
      placeholder,
    ).then(
      (result) => {
        if (superseded || !ticket.current || result.texts.size === 0) return;
        const last = conversation[conversation.length - 1]?.id ?? null;
        const scroll = last !== null && last !== store.get().lastScrolledMessageId;
        store.update((now) => ({
          decryptedTexts: withEntries(now.decryptedTexts, result.texts),
          decryptedCiphertexts: withEntries(now.decryptedCiphertexts, result.ciphertexts),
          ...(scroll ? { lastScrolledMessageId: last } : {}),
        }));
        if (scroll) followNewest();
      },
      // a pass a lock or a session end overtook writes nothing
      () => undefined,
    );
    return () => {
      superseded = true;
    };
  }, [store, services, kind, node, canDecrypt, conversation, placeholder, signers, followNewest]);
}

/**
 * A new newest message in the shown chat comes into view, whether or not it needs decrypting first (a file bubble
 * does not), unless the reader is reading older messages.
 */
function useNewestInView({ state, peerConversation, groupConversation, followNewest }: EffectInputs) {
  const shown = state.selectedGroup ? groupConversation : peerConversation;
  const newestId = shown[shown.length - 1]?.id ?? null;
  useEffect(() => {
    if (newestId !== null) followNewest();
  }, [newestId, followNewest]);
}

export function useMessagingEffects(inputs: EffectInputs): void {
  useTitleAndNotifications(inputs);
  useOpenChatUpkeep(inputs);
  useNewestInView(inputs);
  useDecryptPass(inputs, "peer");
  useDecryptPass(inputs, "group");
}
