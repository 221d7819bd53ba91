import type { DecryptedPreview } from "../crypto/previews";
import type { NodeRecord, SessionRecord } from "../foundation/records";
import type { LanguageCode } from "./texts";

export type TabId = "home" | "documents" | "mesh" | "node";

/** A destructive action waiting for the shared confirm dialog. */
export interface PendingConfirm {
  title: string;
  message: string;
  confirmLabel?: string;
  onConfirm: () => Promise<void>;
}

/** The part of the root state every feature may read: who is signed in on which node, the lock, the open tab and the shared dialogs. */
export interface SharedState {
  uiLanguage: LanguageCode;
  currentSession: SessionRecord | null;
  localNode: NodeRecord | null;
  needsPinSetup: boolean;
  locked: boolean;
  activeTab: TabId;
  preview: DecryptedPreview | null;
  pendingConfirm: PendingConfirm | null;
}

export function initialSharedState(uiLanguage: LanguageCode): SharedState {
  return {
    uiLanguage,
    currentSession: null,
    localNode: null,
    needsPinSetup: false,
    locked: false,
    activeTab: "home",
    preview: null,
    pendingConfirm: null,
  };
}
