import type { DocspaceTree } from "../requests/folders";
import type { RootState, RootStore } from "../app/rootState";
import type { UiTexts } from "../shared/texts";
import { DocumentDetailsModal } from "./DocumentDetailsModal";
import { MoveDocumentModal } from "./MoveDocumentModal";
import { NewFolderModal, RenameModal } from "./NameDialogs";
import { ShareWithNodesModal } from "./ShareWithNodesModal";
import type { VaultView } from "./useVaultView";
import type { VaultActions } from "./vaultActions";

export function VaultDialogs(props: {
  state: RootState;
  update: RootStore["update"];
  texts: UiTexts;
  vault: VaultActions;
  view: VaultView;
  tree: DocspaceTree | undefined;
}) {
  const { tree, vault } = props;
  return (
    <>
      <NewFolderModal {...props} onCreate={() => void vault.createFolder(tree)} />
      <RenameModal {...props} />
      <MoveDocumentModal {...props} />
      <DocumentDetailsModal {...props} />
      <ShareWithNodesModal {...props} />
    </>
  );
}
