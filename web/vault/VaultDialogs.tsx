import type { DocspaceTree } from "../requests/folders";
import type { VaultRoot, VaultStore } from "./vaultState";
import type { UiTexts } from "../shared/texts";
import { DocumentDetailsModal } from "./DocumentDetailsModal";
import { MoveDocumentModal } from "./MoveDocumentModal";
import { NewFolderModal, RenameModal } from "./NameDialogs";
import { ShareWithNodesModal } from "./ShareWithNodesModal";
import type { VaultView } from "./useVaultView";
import type { VaultActions } from "./vaultActions";

export function VaultDialogs(props: {
  state: VaultRoot;
  update: VaultStore["update"];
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
