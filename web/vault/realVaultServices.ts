import type { QueryClient } from "@tanstack/react-query";
import { cryptoVault } from "../crypto";
import * as documents from "../requests/documents";
import { proveNodeKey } from "../requests/enrolment";
import * as folders from "../requests/folders";
import { saveDownload } from "../foundation/saveDownload";
import type { VaultServices } from "./vaultServices";

export function realVaultServices(queryClient: QueryClient): VaultServices {
  return {
    uploadDocument: documents.uploadDocument,
    proveNodeKey,
    openDocumentFile: documents.openDocumentFile,
    renameDocument: documents.renameDocument,
    moveDocument: documents.moveDocument,
    deleteDocument: documents.deleteDocument,
    createFolder: folders.createFolder,
    renameFolder: folders.renameFolder,
    deleteFolder: folders.deleteFolder,
    listShareTargets: documents.listShareTargets,
    listDocumentShares: documents.listDocumentShares,
    grantDocumentKey: documents.grantDocumentKey,
    shareDocument: documents.shareDocument,
    revokeDocumentShare: documents.revokeDocumentShare,
    saveDownload,
    releasePreview: (preview) => cryptoVault.releasePreview(preview),
    copyText: (text) => navigator.clipboard.writeText(text),
    refetch: (key) => queryClient.refetchQueries({ queryKey: [key] }),
    alert: (text) => window.alert(text),
  };
}
