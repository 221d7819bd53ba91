import { vi } from "vitest";
import { createRootActions } from "../rootActions";
import { createRootStore, initialRootState, type RootState } from "../rootState";
import type { AppServices } from "../services";

export { node, session } from "../../foundation/testing/records";

/** Services that succeed with empty answers; a test overrides what it looks at. The log keeps the call order. */
export function fakeServices(overrides: Partial<AppServices> = {}) {
  const log: string[] = [];
  const step =
    <T>(name: string, value: T) =>
    () => {
      log.push(name);
      return Promise.resolve(value);
    };
  const services: AppServices = {
    loadSession: step("loadSession", null),
    saveSession: vi.fn(step("saveSession", undefined)),
    clearSession: step("clearSession", undefined),
    clearCredentials: step("clearCredentials", undefined),
    loadNodeRecord: step("loadNodeRecord", null),
    saveNodeRecord: vi.fn(step("saveNodeRecord", undefined)),
    clearNodeRecord: step("clearNodeRecord", undefined),
    clearPqcKeys: step("clearPqcKeys", undefined),
    getVaultPinStatus: step("getVaultPinStatus", { has_pin: true, biometric_available: false, failed_attempts: 0 }),
    setAuthToken: vi.fn((token: string | null) => void log.push(`setAuthToken:${token}`)),
    setUnauthorizedHandler: vi.fn(),
    silentRelogin: step("silentRelogin", null),
    fetchMe: () => Promise.reject(new Error("offline")),
    listShareTargets: step("listShareTargets", []),
    sendHeartbeat: step("sendHeartbeat", {}),
    hangUpCall: vi.fn(step("hangUpCall", undefined)),
    cancelVoiceRecording: vi.fn(step("cancelVoiceRecording", undefined)),
    cancelExports: vi.fn(step("cancelExports", undefined)),
    generateDeviceIdentity: step("generateDeviceIdentity", {}),
    clearMemoryCache: vi.fn(() => void log.push("clearMemoryCache")),
    clearQueries: vi.fn(() => void log.push("clearQueries")),
    releasePreview: vi.fn(),
    login: () => Promise.reject(new Error("no service")),
    registerAccount: () => Promise.reject(new Error("no service")),
    checkNickname: step("checkNickname", { available: true }),
    enrollNode: () => Promise.reject(new Error("no service")),
    requestEnrollToken: step("requestEnrollToken", {}),
    changePassword: step("changePassword", {}),
    deleteAccount: step("deleteAccount", {}),
    setVaultPin: step("setVaultPin", undefined),
    verifyVaultPin: step("verifyVaultPin", { valid: true, remaining_attempts: 5, wiped: false }),
    authenticateBiometric: step("authenticateBiometric", false),
    signQuorumVote: () => Promise.reject(new Error("no service")),
    alert: vi.fn((text: string) => void log.push(`alert:${text}`)),
    confirm: vi.fn(() => true),
    searchUsers: step("searchUsers", []),
    sendFriendRequest: step("sendFriendRequest", {}),
    acceptFriendRequest: step("acceptFriendRequest", {}),
    removeFriendship: step("removeFriendship", {}),
    startCall: () => Promise.reject(new Error("no service")),
    createGroup: () => Promise.reject(new Error("no service")),
    ...overrides,
  };
  return { services, log };
}

export function rootFixture(overrides: Partial<AppServices> = {}, state: Partial<RootState> = {}) {
  const { services, log } = fakeServices(overrides);
  const store = createRootStore({ ...initialRootState("en", 3), ...state });
  const storage = new Map<string, string>();
  const actions = createRootActions(store, services, { setItem: (key, value) => void storage.set(key, value) });
  return { store, services, actions, log, storage };
}
