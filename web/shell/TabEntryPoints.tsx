import type { ReactNode } from "react";
import { FolderLock } from "lucide-react";
import { sanitizeFileName } from "../foundation/codecs";
import { fileTypeIcon, formatSize } from "../foundation/formatters";
import type { DocumentItem } from "../foundation/requests/documents";
import type { UiTexts } from "./texts";

function TabHeader({ icon, title, sub }: { icon: ReactNode; title: string; sub: string }) {
  return (
    <header className="mb-5 flex items-center gap-3">
      <div className="flex h-11 w-11 items-center justify-center rounded-xl bg-sky-500/10 ring-1 ring-sky-400/25">
        {icon}
      </div>
      <div>
        <h1 className="text-lg font-bold text-slate-50">{title}</h1>
        <p className="text-xs text-slate-400">{sub}</p>
      </div>
    </header>
  );
}

/** The vault tab's entry: the documents the vault screens will act on. */
export function DocumentsTab({ texts, documentList }: { texts: UiTexts; documentList: readonly DocumentItem[] }) {
  return (
    <div className="mx-auto max-w-5xl p-4 sm:p-8">
      <TabHeader icon={<FolderLock className="h-5 w-5 text-sky-300" />} title={texts.myVault} sub={texts.vaultSub} />
      <ul className="divide-y divide-slate-800/70 rounded-2xl border border-slate-800/80 bg-kv-panel">
        {documentList.map((document) => (
          <li key={document.id} className="flex items-center gap-3 px-5 py-3">
            {fileTypeIcon({ name: document.name, mimeType: document.mimeType })}
            <span className="min-w-0 flex-1 truncate text-sm text-slate-200">{sanitizeFileName(document.name)}</span>
            <span className="text-xs text-slate-500">{formatSize(document.size)}</span>
          </li>
        ))}
        {documentList.length === 0 && (
          <li className="px-5 py-8 text-center text-sm text-slate-500">{texts.noVaultItemsMatch}</li>
        )}
      </ul>
    </div>
  );
}
