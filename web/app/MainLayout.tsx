import type { FriendList } from "../requests/contacts";
import type { DocumentItem } from "../requests/documents";
import type { DocspaceTree } from "../requests/folders";
import type { MeshPeer } from "../requests/mesh";
import { MeshTab } from "../messaging/MeshTab";
import type { MessagingPolls } from "../messaging/messagingView";
import type { Messaging } from "../messaging/useMessaging";
import { ContactsModal } from "../messaging/contacts/ContactsModal";
import { NewGroupModal } from "../messaging/groups/NewGroupModal";
import { type QuorumActions, QuorumApprovalModal } from "../quorum/QuorumApprovalModal";
import { DocumentsTab } from "../vault/DocumentsTab";
import { isDocumentOwner } from "../vault/documentOwner";
import type { VaultActions } from "../vault/vaultActions";
import { ConfirmDialog } from "../shared/ConfirmDialog";
import { chatBadgeCount } from "./dashboardValues";
import { DecryptedPreviewModal } from "../shared/DecryptedPreviewModal";
import { HoverTips } from "../shared/HoverTips";
import type { FormActions } from "../session/formActions";
import { HomeDashboard } from "../session/HomeDashboard";
import { IdentityTab } from "../session/IdentityTab";
import { RenderBoundary, RenderFailure } from "../shared/RenderBoundary";
import type { RootActions } from "./rootActions";
import type { RootState, RootStore } from "./rootState";
import type { AppServices } from "./services";
import { Sidebar } from "./Sidebar";
import { ListRefusals } from "./ListRefusals";
import type { PolledQueryName } from "./pollPlan";
import type { UiTexts } from "../shared/texts";

/** What the polls hand the main layout, already reduced to what its screens show. */
export interface PolledView {
  documentList: readonly DocumentItem[];
  docspaceTree: DocspaceTree | undefined;
  peerNodes: readonly MeshPeer[];
  unreadTotal: number;
  friendData: FriendList;
  pendingQuorum: number;
  messagingPolls: MessagingPolls;
  /** The lists whose last answer was refused for its size; each keeps what it last received. */
  refusedLists: readonly PolledQueryName[];
}

export interface MainLayoutProps {
  state: RootState;
  store: RootStore;
  services: AppServices;
  data: PolledView;
  texts: UiTexts;
  update: RootStore["update"];
  root: RootActions;
  forms: FormActions;
  messaging: Messaging;
  vault: VaultActions;
  onSync: () => void;
  /** Fetches every polled list again; settles when the new data is in. */
  onReloadData: () => Promise<void>;
  quorum: QuorumActions;
}

/** The unlocked endpoint: sidebar, the active tab, and the overlays above it. */
export function MainLayout({
  state,
  store,
  services,
  data,
  texts,
  update,
  root,
  forms,
  messaging,
  vault,
  onSync,
  onReloadData,
  quorum,
}: MainLayoutProps) {
  const user = state.currentSession?.user ?? {};
  const node = state.localNode;
  if (!node) return null;
  const onTab = (activeTab: RootState["activeTab"]) => update({ activeTab });
  return (
    <div className="flex h-full bg-kv-page">
      <Sidebar
        texts={texts}
        nodeName={node.name}
        nickname={user.nickname}
        email={user.email ?? ""}
        activeTab={state.activeTab}
        chatBadge={chatBadgeCount(data.unreadTotal, data.friendData)}
        pendingQuorum={data.pendingQuorum}
        uiLanguage={state.uiLanguage}
        onTab={onTab}
        onLock={root.lockVault}
        onSignOut={() => void root.signOut()}
        onLanguage={root.changeUiLanguage}
        onOpenQuorum={() => update({ quorumModalOpen: true })}
      />
      <ListRefusals refused={data.refusedLists} texts={texts} />
      <main className="min-w-0 flex-1 overflow-y-auto" data-testid={`tab-content-${state.activeTab}`}>
        {/* Keyed by the tab: switching tabs leaves a failed one behind. */}
        <RenderBoundary
          key={state.activeTab}
          fallback={(retry) => (
            <RenderFailure actionLabel={texts.syncPqc} onAction={() => void onReloadData().finally(retry)} />
          )}
        >
          {state.activeTab === "home" && (
            <HomeDashboard
              texts={texts}
              nodeName={node.name}
              nickname={user.nickname}
              documentList={data.documentList}
              peerNodes={data.peerNodes}
              unreadTotal={data.unreadTotal}
              friendData={data.friendData}
              onTab={onTab}
              onContacts={() => update({ contactsModalOpen: true })}
              onSync={onSync}
              onOpenDocument={(document) => void vault.openDocument(document)}
              onDeleteDocument={vault.confirmDeleteDocument}
              ownsDocument={(document) => isDocumentOwner(document, user.email)}
            />
          )}
          {state.activeTab === "documents" && (
            <DocumentsTab
              state={state}
              update={update}
              texts={texts}
              vault={vault}
              documents={data.documentList}
              tree={data.docspaceTree}
            />
          )}
          {state.activeTab === "mesh" && (
            <MeshTab state={state} texts={texts} update={update} messaging={messaging} friendData={data.friendData} />
          )}
          {state.activeTab === "node" && (
            <IdentityTab
              texts={texts}
              user={user}
              node={node}
              passwordForm={state.passwordForm}
              update={update}
              onSubmitPassword={() => void forms.submitPasswordChange()}
              onDeleteAccount={forms.confirmAccountDeletion}
              onUnlink={() => void forms.unlinkNode()}
            />
          )}
        </RenderBoundary>
      </main>
      <ContactsModal
        store={store}
        services={services}
        texts={texts}
        peerNodes={data.peerNodes}
        friendData={data.friendData}
      />
      <NewGroupModal store={store} services={services} texts={texts} peerNodes={data.peerNodes} />
      <ConfirmDialog
        pending={state.pendingConfirm}
        texts={texts}
        onCancel={() => update({ pendingConfirm: null })}
        onConfirm={() => void forms.confirmPending()}
      />
      <DecryptedPreviewModal preview={state.preview} onClose={root.closePreview} />
      <QuorumApprovalModal
        requests={state.pendingQuorumRequests}
        visible={state.quorumModalOpen && !state.locked && state.pendingQuorumRequests.length > 0}
        t={texts}
        onClose={() => update({ quorumModalOpen: false })}
        actions={quorum}
      />
      <HoverTips />
    </div>
  );
}
