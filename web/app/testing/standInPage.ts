// One page of the web client against the running stand-in core service: the root, vault, chat,
// contact and group actions over one root store, with the page's own requests and crypto vault.
import { vi } from "vitest";
import { MemoryStorage } from "../../foundation/testing/fakeWebView";
import { createComposerActions } from "../../messaging/composerActions";
import { contactPorts } from "../../messaging/contacts/contactPorts";
import { createContactActions } from "../../messaging/contacts/contactActions";
import { createConversationActions } from "../../messaging/conversationActions";
import { createSubmitNewGroup, newGroupPorts } from "../../messaging/groups/submitNewGroup";
import { realMessagingServices } from "../../messaging/realMessagingServices";
import type { StandIn, TestNode } from "../../requests/testing/standIn";
import { realVaultServices } from "../../vault/realVaultServices";
import { createVaultActions } from "../../vault/vaultActions";
import { appQueryClient } from "../queryClient";
import { realServices } from "../realServices";
import { createRootActions } from "../rootActions";
import { createRootStore, initialRootState, type RootState } from "../rootState";

const noRefetch = () => Promise.resolve();

/** The given node signed in and unlocked; `alert` and `saveDownload` are spies, the polls are not running. */
export function standInPage(standIn: StandIn, node: TestNode, state: Partial<RootState> = {}) {
  standIn.actAs(node);
  const store = createRootStore({
    ...initialRootState("en", 3),
    booting: false,
    currentSession: node.session,
    localNode: node.node,
    pinStatusFor: node.session.accessToken,
    ...state,
  });
  const alert = vi.fn();
  const root = createRootActions(store, { ...realServices, alert }, new MemoryStorage());
  const saveDownload = vi.fn(() => Promise.resolve());
  const vault = createVaultActions(
    store,
    { ...realVaultServices(appQueryClient), alert, saveDownload, refetch: noRefetch },
    undefined,
  );
  const context = {
    store,
    services: { ...realMessagingServices, alert },
    refetch: {
      peerPage: noRefetch,
      peerList: noRefetch,
      groupPage: noRefetch,
      groupList: noRefetch,
      activeCall: noRefetch,
    },
    view: () => ({ peerConversation: [], groupConversation: [], peerHasMore: false, groupHasMore: false }),
    scrollToNewest: () => {},
  };
  const composer = createComposerActions(context);
  const conversation = createConversationActions(context);
  const contacts = createContactActions(store, contactPorts({ ...realServices, alert }, appQueryClient));
  const submitNewGroup = createSubmitNewGroup(store, newGroupPorts({ ...realServices, alert }, appQueryClient));
  return { store, root, vault, composer, conversation, contacts, submitNewGroup, alert, saveDownload };
}

export type StandInPage = ReturnType<typeof standInPage>;
