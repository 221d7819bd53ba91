import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  type AutoLockEnvironment,
  type AutoLockSettings,
  autoLockDependencies,
  installAutoLock,
  noHeldOffLocks,
} from "./autoLock";
import { startHeartbeat } from "./heartbeat";
import type { RootActions } from "./rootActions";
import type { RootStore } from "./rootState";
import { node, rootFixture, session } from "./testing/fakeServices";
import { callHoldsLocks } from "../voice/callView";

class FakeDocument extends EventTarget {
  visibilityState = "visible";
}

function environment(desktop = false) {
  const hostHandlers = new Map<string, () => void>();
  const env: AutoLockEnvironment & { window: EventTarget; document: FakeDocument } = {
    window: new EventTarget(),
    document: new FakeDocument(),
    listenHost: desktop
      ? (event, handler) => {
          hostHandlers.set(event, handler);
          return () => hostHandlers.delete(event);
        }
      : null,
  };
  return { env, hostHandlers };
}

function key(name: string, modifiers: { ctrlKey?: boolean; metaKey?: boolean }) {
  return Object.assign(new Event("keydown", { cancelable: true }), { key: name, ...modifiers });
}

const base = (lockVault: () => void): AutoLockSettings => ({
  locked: false,
  needsPinSetup: false,
  idleMinutes: 3,
  callHeld: false,
  lockVault,
});

/** Sets the triggers up again whenever their dependencies change, with the held-off locks kept across, as the root's effect does. */
function pageTriggers(store: RootStore, actions: RootActions, env: AutoLockEnvironment) {
  let installedFor: readonly unknown[] = [];
  let teardown = () => {};
  let installs = 0;
  const heldOff = noHeldOffLocks();
  const effect = () => {
    const state = store.get();
    const settings = {
      locked: state.locked,
      needsPinSetup: state.needsPinSetup,
      idleMinutes: state.idleMinutes,
      callHeld: callHoldsLocks(state.activeCall, state.localNode?.id ?? null, state.joinedCallId),
      lockVault: actions.lockVault,
    };
    const dependencies = autoLockDependencies({
      ...settings,
      sessionToken: state.currentSession?.accessToken ?? null,
    });
    if (dependencies.every((value, index) => Object.is(value, installedFor[index]))) return;
    installedFor = dependencies;
    teardown();
    teardown = installAutoLock(env, settings, heldOff);
    installs += 1;
  };
  const unsubscribe = store.subscribe(effect);
  effect();
  return {
    installs: () => installs,
    stop: () => {
      unsubscribe();
      teardown();
    },
  };
}

const signedIn = { booting: false, currentSession: session(), localNode: node(), pinStatusFor: "token-a" };

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("lock triggers", () => {
  it.each([
    ["Ctrl+L", key("l", { ctrlKey: true }), false, 1],
    ["Cmd+Shift+L (capital)", key("L", { metaKey: true }), false, 1],
    ["Ctrl+L during a call", key("l", { ctrlKey: true }), true, 1],
    ["a plain l", key("l", {}), false, 0],
    ["Ctrl+K", key("k", { ctrlKey: true }), false, 0],
  ])("%s", (_name, event, callHeld, locks) => {
    const lockVault = vi.fn();
    const { env } = environment();
    installAutoLock(env, { ...base(lockVault), callHeld });
    env.window.dispatchEvent(event);
    expect(lockVault).toHaveBeenCalledTimes(locks);
    expect(event.defaultPrevented).toBe(locks === 1);
  });

  it.each([
    [false, 1],
    [true, 0],
  ])("the page becoming hidden locks unless a call is held (call held: %s)", (callHeld, locks) => {
    const lockVault = vi.fn();
    const { env } = environment();
    installAutoLock(env, { ...base(lockVault), callHeld });
    env.document.visibilityState = "visible";
    env.document.dispatchEvent(new Event("visibilitychange"));
    env.document.visibilityState = "hidden";
    env.document.dispatchEvent(new Event("visibilitychange"));
    expect(lockVault).toHaveBeenCalledTimes(locks);
  });

  it("the host's lock event locks inside the desktop shell, not during a call, and is released at tear-down", () => {
    const lockVault = vi.fn();
    const { env, hostHandlers } = environment(true);
    const stop = installAutoLock(env, base(lockVault));
    hostHandlers.get("kv://lock-vault")?.();
    expect(lockVault).toHaveBeenCalledOnce();
    stop();
    expect(hostHandlers.size).toBe(0);
    installAutoLock(env, { ...base(lockVault), callHeld: true });
    hostHandlers.get("kv://lock-vault")?.();
    expect(lockVault).toHaveBeenCalledOnce();
  });

  it("tear-down removes every listener and the idle timer", () => {
    const lockVault = vi.fn();
    const { env } = environment();
    installAutoLock(env, base(lockVault))();
    env.window.dispatchEvent(key("l", { ctrlKey: true }));
    env.document.visibilityState = "hidden";
    env.document.dispatchEvent(new Event("visibilitychange"));
    vi.advanceTimersByTime(60 * 60_000);
    expect(lockVault).not.toHaveBeenCalled();
  });
});

describe("idle timer", () => {
  it.each([
    [{}, 1],
    [{ locked: true }, 0],
    [{ needsPinSetup: true }, 0],
    [{ callHeld: true }, 0],
  ])("with %o locks %i time(s) after the idle delay", (settings, locks) => {
    const lockVault = vi.fn();
    installAutoLock(environment().env, { ...base(lockVault), ...settings });
    vi.advanceTimersByTime(3 * 60_000 - 1);
    expect(lockVault).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(lockVault).toHaveBeenCalledTimes(locks);
  });

  it("input restarts the full delay", () => {
    const lockVault = vi.fn();
    const { env } = environment();
    installAutoLock(env, { ...base(lockVault), idleMinutes: 1 });
    vi.advanceTimersByTime(50_000);
    env.window.dispatchEvent(new Event("mousemove"));
    vi.advanceTimersByTime(50_000);
    expect(lockVault).not.toHaveBeenCalled();
    vi.advanceTimersByTime(10_000);
    expect(lockVault).toHaveBeenCalledOnce();
  });

  it("fires while heartbeats keep succeeding and updating the node", async () => {
    const { store, actions } = rootFixture({}, signedIn);
    const triggers = pageTriggers(store, actions, environment().env);
    const stopBeats = startHeartbeat({
      nodeId: "node-1",
      send: () => Promise.resolve({ trust_status: "verified" }),
      succeeded: actions.heartbeatSucceeded,
      failed: actions.heartbeatFailed,
    });
    const firstBeatAt = store.get().localNode?.lastHeartbeatAt;
    await vi.advanceTimersByTimeAsync(3 * 60_000 - 1_000);
    expect(store.get().localNode?.lastHeartbeatAt).not.toBe(firstBeatAt);
    expect(store.get().locked).toBe(false);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(store.get().locked).toBe(true);
    expect(triggers.installs()).toBe(2);
    stopBeats();
    triggers.stop();
  });
});

describe("locks a held call put off", () => {
  const placedCall = { id: "call-1", status: "active", caller_node_id: "node-1", callee_node_id: "node-2" };

  function inCall(desktop = false) {
    const { store, actions, services } = rootFixture({}, { ...signedIn, activeCall: placedCall });
    const { env, hostHandlers } = environment(desktop);
    const triggers = pageTriggers(store, actions, env);
    const setVisibility = (state: "visible" | "hidden") => {
      env.document.visibilityState = state;
      env.document.dispatchEvent(new Event("visibilitychange"));
    };
    return { store, actions, services, env, hostHandlers, triggers, setVisibility };
  }

  it.each([
    [
      "hidden during the call and still hidden",
      true,
      (page: ReturnType<typeof inCall>) => page.setVisibility("hidden"),
    ],
    [
      "hidden during the call, shown again before its end",
      false,
      (page: ReturnType<typeof inCall>) => {
        page.setVisibility("hidden");
        page.setVisibility("visible");
      },
    ],
    [
      "minimised, the host asking for the lock",
      true,
      (page: ReturnType<typeof inCall>) => page.hostHandlers.get("kv://lock-vault")?.(),
    ],
    [
      "minimised, the host asking for the lock, then focused again",
      false,
      (page: ReturnType<typeof inCall>) => {
        page.hostHandlers.get("kv://lock-vault")?.();
        page.env.window.dispatchEvent(new Event("focus"));
      },
    ],
    ["left alone in front", false, () => undefined],
  ])("a page %s: locked when the other side hangs up: %s", (_name, lockedAtEnd, during) => {
    const page = inCall(true);
    during(page);
    vi.advanceTimersByTime(10 * 60_000);
    expect(page.store.get().locked).toBe(false);
    page.actions.mirrorCall(null);
    expect(page.store.get().activeCall).toBeNull();
    expect(page.store.get().locked).toBe(lockedAtEnd);
    page.triggers.stop();
  });

  it("a page hidden when this node hangs up locks at once", () => {
    const page = inCall();
    page.setVisibility("hidden");
    page.actions.leaveCall("call-1");
    expect(page.store.get().locked).toBe(true);
    page.triggers.stop();
  });

  it("the idle delay counts from the call's end, not from its start or the last input", () => {
    const page = inCall();
    page.env.window.dispatchEvent(new Event("mousemove"));
    vi.advanceTimersByTime(10 * 60_000);
    page.actions.mirrorCall(null);
    vi.advanceTimersByTime(3 * 60_000 - 1);
    expect(page.store.get().locked).toBe(false);
    vi.advanceTimersByTime(1);
    expect(page.store.get().locked).toBe(true);
    page.triggers.stop();
  });

  it("a host event of an earlier call or session does not lock a later one", () => {
    const page = inCall(true);
    page.hostHandlers.get("kv://lock-vault")?.();
    page.actions.lockVault();
    expect(page.store.get().locked).toBe(true);
    page.store.update({ locked: false, activeCall: { ...placedCall, id: "call-2" } });
    page.actions.mirrorCall(null);
    expect(page.store.get().locked).toBe(false);
    page.triggers.stop();
  });
});

describe("heartbeat loop", () => {
  it("beats at once and every 15 s without waiting for a slow beat, and drops answers after it stopped", async () => {
    const answers: ((value: unknown) => void)[] = [];
    const succeeded = vi.fn(() => Promise.resolve());
    const stop = startHeartbeat({
      nodeId: "n",
      send: () => new Promise((resolve) => answers.push(resolve)),
      succeeded,
      failed: () => Promise.resolve(),
    });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(answers).toHaveLength(3);
    answers[0]({});
    await vi.advanceTimersByTimeAsync(0);
    expect(succeeded).toHaveBeenCalledOnce();
    stop();
    answers[1]({});
    await vi.advanceTimersByTimeAsync(60_000);
    expect(succeeded).toHaveBeenCalledOnce();
    expect(answers).toHaveLength(3);
  });
});
