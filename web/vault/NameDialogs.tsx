import type { VaultRoot, VaultStore } from "./vaultState";
import type { UiTexts } from "../shared/texts";
import { Button, TextInput } from "../shared/ui";
import type { VaultActions } from "./vaultActions";
import { VaultModal } from "./VaultModal";

/** One name field with cancel and submit, as the folder and rename dialogs ask for a name. */
function NameForm(props: {
  value: string;
  placeholder: string;
  onValue: (value: string) => void;
  onCancel: () => void;
  onSubmit: () => void;
  cancelLabel: string;
  submitLabel: string;
  submitDisabled: boolean;
}) {
  return (
    <form
      className="space-y-4"
      onSubmit={(event) => {
        event.preventDefault();
        props.onSubmit();
      }}
    >
      <TextInput
        autoFocus
        required
        value={props.value}
        placeholder={props.placeholder}
        onChange={(event) => props.onValue(event.target.value)}
      />
      <div className="grid grid-cols-2 gap-3">
        <Button tone="secondary" onClick={props.onCancel}>
          {props.cancelLabel}
        </Button>
        <Button type="submit" disabled={props.submitDisabled}>
          {props.submitLabel}
        </Button>
      </div>
    </form>
  );
}

export function NewFolderModal(props: {
  state: VaultRoot;
  update: VaultStore["update"];
  texts: UiTexts;
  onCreate: () => void;
}) {
  const { state, update, texts } = props;
  if (!state.newFolderOpen) return null;
  const close = () => update({ newFolderOpen: false });
  return (
    <VaultModal title={texts.newFolder} closeLabel={texts.cancel} onClose={close} testId="new-folder-dialog">
      <NameForm
        value={state.newFolderName}
        placeholder={texts.folderNamePlaceholder}
        onValue={(newFolderName) => update({ newFolderName })}
        onCancel={close}
        onSubmit={props.onCreate}
        cancelLabel={texts.cancel}
        submitLabel={texts.create}
        submitDisabled={state.newFolderName.trim() === ""}
      />
    </VaultModal>
  );
}

export function RenameModal(props: {
  state: VaultRoot;
  update: VaultStore["update"];
  texts: UiTexts;
  vault: VaultActions;
}) {
  const { state, update, texts } = props;
  if (!state.renameTarget) return null;
  const close = () => update({ renameTarget: null });
  const title = state.renameTarget.kind === "folder" ? texts.renameFolderTitle : texts.renameDocTitle;
  return (
    <VaultModal title={title} closeLabel={texts.cancel} onClose={close} testId="rename-dialog">
      <NameForm
        value={state.renameValue}
        placeholder={texts.newNamePlaceholder}
        onValue={(renameValue) => update({ renameValue })}
        onCancel={close}
        onSubmit={() => void props.vault.submitRename()}
        cancelLabel={texts.cancel}
        submitLabel={state.renameBusy ? "..." : texts.saveBtn}
        submitDisabled={state.renameBusy || state.renameValue.trim() === ""}
      />
    </VaultModal>
  );
}
