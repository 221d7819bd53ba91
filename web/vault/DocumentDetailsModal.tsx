import { Copy, Download } from "lucide-react";
import { sanitizeFileName } from "../foundation/codecs";
import { fileTypeIcon, formatSize } from "../foundation/formatters";
import type { VaultRoot, VaultStore } from "./vaultState";
import type { UiTexts } from "../shared/texts";
import { Button, Spinner } from "../shared/ui";
import type { VaultView } from "./useVaultView";
import type { VaultActions } from "./vaultActions";
import { VaultModal } from "./VaultModal";
import { withWholeNames } from "../shared/wholeTerms";

function createdText(createdAt: string | undefined, updatedAt: string | undefined): string {
  const when = createdAt ?? updatedAt;
  return when ? new Date(when).toLocaleString() : "—";
}

export function DocumentDetailsModal(props: {
  state: VaultRoot;
  update: VaultStore["update"];
  texts: UiTexts;
  vault: VaultActions;
  view: VaultView;
}) {
  const { state, texts, vault } = props;
  const document = state.detailsDocument;
  if (!document) return null;
  const digest = document.sha256 || state.docShaById.get(document.id) || "";
  const exporting = state.exportingDocId === document.id;
  const rows: [string, string][] = [
    [texts.docInfoFilename, sanitizeFileName(document.name)],
    [texts.docInfoSize, `${formatSize(document.size)} (${(document.size || 0).toLocaleString()} B)`],
    [texts.docInfoSuite, `${document.kemAlgorithm || "ML-KEM-768"} + AES-256-GCM`],
    [texts.docInfoCreated, createdText(document.createdAt, document.updatedAt)],
    [texts.docInfoOwner, document.owner],
    [texts.docInfoSharedNodes, String(document.sharesCount || 0)],
    [texts.docInfoFolder, props.view.folderPath(document.folderId)],
  ];
  const close = () => props.update({ detailsDocument: null });
  return (
    <VaultModal
      wide
      title={
        <span className="flex items-center gap-3">
          {fileTypeIcon({ name: document.name, mimeType: document.mimeType })}
          <span className="min-w-0">
            {texts.docInfoTitle}
            <p className="text-xs font-normal text-slate-400">{withWholeNames(texts.docInfoSuiteValue)}</p>
          </span>
        </span>
      }
      closeLabel={texts.cancel}
      onClose={close}
      testId="details-dialog"
    >
      <dl className="mb-4 space-y-2.5 text-sm">
        <div>
          <dt className="flex items-center gap-2 text-xs text-slate-500">
            {texts.docInfoSha256}
            {digest && (
              <button
                type="button"
                onClick={() => void vault.copyDigest(digest)}
                className="flex items-center gap-1 rounded px-1.5 text-sky-300 hover:bg-slate-800"
              >
                <Copy className="h-3 w-3" aria-hidden="true" />
                {state.shaCopied ? texts.copiedBadge : texts.copyHandleBtn}
              </button>
            )}
          </dt>
          <dd className="font-mono text-xs break-all text-slate-200" data-testid="details-sha256">
            {digest || texts.docInfoShaUnavailable}
          </dd>
        </div>
        {rows.map(([label, value]) => (
          <div key={label}>
            <dt className="text-xs text-slate-500">{label}</dt>
            <dd className="break-words text-slate-200">{value}</dd>
          </div>
        ))}
      </dl>
      <div className="grid grid-cols-2 gap-3">
        <Button tone="secondary" onClick={close}>
          {texts.cancel}
        </Button>
        <Button disabled={exporting} onClick={() => void vault.exportDecrypted(document)} data-testid="details-export">
          {exporting ? <Spinner className="h-4 w-4" /> : <Download className="h-4 w-4" aria-hidden="true" />}
          {exporting ? texts.exportingDecryptedBtn : texts.exportDecryptedBtn}
        </Button>
      </div>
    </VaultModal>
  );
}
