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

/**
 * What a held call put off, kept by the page across the triggers' set-ups so that the call's end can apply it: whether
 * the last set-up had a call held, and whether the host asked for a lock during it (its window minimised or hidden)
 * without the window having the focus again since.
 */
export interface HeldOffLocks {
  callHeld: boolean;
  hostLock: boolean;
}

export const noHeldOffLocks = (): HeldOffLocks => ({ callHeld: false, hostLock: false });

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

/**
 * Sets up the four lock triggers of a signed-in page; the returned function removes them all. A held call keeps the
 * hidden page, the host's event and the idle delay from locking; when a set-up finds the call ended, a page still
 * hidden or a host event not taken back by the focus locks at once, and the idle delay counts from then.
 */
export function installAutoLock(
  env: AutoLockEnvironment,
  settings: AutoLockSettings,
  heldOff: HeldOffLocks = noHeldOffLocks(),
): () => void {
  const { lockVault, callHeld } = settings;
  let idleTimer: ReturnType<typeof setTimeout> | undefined;

  const callEnded = heldOff.callHeld && !callHeld;
  const dueAtCallEnd = callEnded && (heldOff.hostLock || env.document.visibilityState === "hidden");
  heldOff.callHeld = callHeld;
  if (!callHeld) heldOff.hostLock = false;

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
  const onFocus = () => {
    heldOff.hostLock = false;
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
  env.window.addEventListener("focus", onFocus);
  for (const type of idleActivityEvents) env.window.addEventListener(type, restartIdle, { passive: true });
  const releaseHost = env.listenHost?.(hostLockEvent, () => {
    if (callHeld) heldOff.hostLock = true;
    else lockVault();
  });
  if (dueAtCallEnd && !settings.locked) lockVault();
  else restartIdle();

  return () => {
    env.document.removeEventListener("visibilitychange", onVisibility);
    env.window.removeEventListener("keydown", onKey);
    env.window.removeEventListener("focus", onFocus);
    for (const type of idleActivityEvents) env.window.removeEventListener(type, restartIdle);
    clearTimeout(idleTimer);
    releaseHost?.();
  };
}
