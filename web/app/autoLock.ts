export const hostLockEvent = "kv://lock-vault";
export const idleActivityEvents = ["mousemove", "mousedown", "keydown", "wheel", "touchstart"] as const;

type Listener = (event: Event) => void;

interface ListenerTarget {
  addEventListener(type: string, listener: Listener, options?: AddEventListenerOptions): void;
  removeEventListener(type: string, listener: Listener): void;
}

/** Where the triggers listen; the page passes `window` and `document`, tests pass fakes. */
export interface AutoLockEnvironment {
  window: ListenerTarget;
  document: ListenerTarget & { readonly visibilityState: string };
  /** Subscribes to a host event; the returned function releases it, also before the subscription completed. */
  listenHost: ((event: string, handler: () => void) => () => void) | null;
}

export interface AutoLockSettings {
  locked: boolean;
  needsPinSetup: boolean;
  idleMinutes: number;
  callHeld: boolean;
  lockVault: () => void;
}

/** The values whose change sets the triggers up again; anything else (a heartbeat's node update) leaves them alone. */
export function autoLockDependencies(settings: AutoLockSettings & { sessionToken: string | null }): readonly unknown[] {
  return [
    settings.sessionToken,
    settings.locked,
    settings.needsPinSetup,
    settings.idleMinutes,
    settings.callHeld,
    settings.lockVault,
  ];
}

/** Sets up the four lock triggers of a signed-in page; the returned function removes them all. */
export function installAutoLock(env: AutoLockEnvironment, settings: AutoLockSettings): () => void {
  const { lockVault, callHeld } = settings;
  let idleTimer: ReturnType<typeof setTimeout> | undefined;

  const onVisibility = () => {
    if (env.document.visibilityState === "hidden" && !callHeld) lockVault();
  };
  const onKey: Listener = (event) => {
    const key = event as KeyboardEvent;
    if ((key.metaKey || key.ctrlKey) && key.key.toLowerCase() === "l") {
      key.preventDefault();
      lockVault();
    }
  };
  const restartIdle = () => {
    clearTimeout(idleTimer);
    idleTimer = undefined;
    if (!settings.locked && !settings.needsPinSetup && !callHeld) {
      idleTimer = setTimeout(lockVault, settings.idleMinutes * 60_000);
    }
  };

  env.document.addEventListener("visibilitychange", onVisibility);
  env.window.addEventListener("keydown", onKey);
  for (const type of idleActivityEvents) env.window.addEventListener(type, restartIdle, { passive: true });
  const releaseHost = env.listenHost?.(hostLockEvent, () => {
    if (!callHeld) lockVault();
  });
  restartIdle();

  return () => {
    env.document.removeEventListener("visibilitychange", onVisibility);
    env.window.removeEventListener("keydown", onKey);
    for (const type of idleActivityEvents) env.window.removeEventListener(type, restartIdle);
    clearTimeout(idleTimer);
    releaseHost?.();
  };
}
