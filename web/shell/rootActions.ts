// The root's operations: the held call, the lock, session and restore flows composed, and the page's own settings.
import { createHeldCall } from "./heldCall";
import { createLockFlow } from "./lockFlow";
import { createRestoreFlow } from "./restoreFlow";
import type { RootStore } from "./rootState";
import type { ShellServices } from "./services";
import { createSessionFlow } from "./sessionFlow";
import type { IdleMinutes } from "./shellState";
import { type LanguageCode, changeUiLanguage as storeUiLanguage } from "./texts";

export const idleMinutesStorageKey = "kv_desktop_idle_mins";

type StorageWriter = Pick<Storage, "setItem">;

export type RootActions = ReturnType<typeof createRootActions>;

/**
 * The root's operations over its store. Each reads the current state when it runs, so the same function objects serve
 * for the page's whole life: triggers that hold them never need to be set up again.
 */
export function createRootActions(store: RootStore, services: ShellServices, storage?: StorageWriter) {
  const { hangUpHeldCall, ...call } = createHeldCall(store, services);
  const session = createSessionFlow(store, services, hangUpHeldCall);

  function closePreview(): void {
    const { preview } = store.get();
    store.update({ preview: null });
    if (preview) services.releasePreview(preview);
  }

  function changeUiLanguage(code: LanguageCode): void {
    storeUiLanguage(code, (uiLanguage) => store.update({ uiLanguage }), storage);
  }

  function changeIdleMinutes(idleMinutes: IdleMinutes): void {
    store.update({ idleMinutes });
    try {
      (storage ?? window.localStorage).setItem(idleMinutesStorageKey, String(idleMinutes));
    } catch {
      // The choice holds for this page.
    }
  }

  return {
    ...createLockFlow(store, services, hangUpHeldCall),
    ...session,
    ...createRestoreFlow(store, services, session.resetDeviceIdentity),
    ...call,
    closePreview,
    changeUiLanguage,
    changeIdleMinutes,
  };
}
