import type { NodeRecord, PinStatusResponse, PinVerifyResponse, SessionRecord } from "../foundation/records";

/** What the sign-in, enrolment, lock gate and identity screens call outside the page. Tests pass fakes. */
export interface SessionServices {
  saveSession(record: SessionRecord): Promise<void>;
  loadNodeRecord(): Promise<NodeRecord | null>;
  saveNodeRecord(record: NodeRecord): Promise<void>;
  clearNodeRecord(): Promise<void>;
  login(identifier: string, password: string): Promise<SessionRecord>;
  registerAccount(
    firstName: string,
    lastName: string,
    email: string,
    nickname: string,
    password: string,
  ): Promise<{ message?: string } | undefined>;
  checkNickname(nickname: string): Promise<{ available?: boolean }>;
  enrollNode(token: string, computerName: string, ownerEmail: string, ownerId: string): Promise<NodeRecord>;
  requestEnrollToken(): Promise<unknown>;
  changePassword(current: string, next: string, email: string): Promise<unknown>;
  deleteAccount(): Promise<unknown>;
  getVaultPinStatus(): Promise<PinStatusResponse>;
  setVaultPin(pin: string): Promise<void>;
  verifyVaultPin(pin: string): Promise<PinVerifyResponse>;
  authenticateBiometric(reason: string): Promise<boolean>;
  /** The web view's own blocking boxes. */
  alert(text: string): void;
  confirm(text: string): boolean;
}

/** The root's flows the session screens start: they end or change the session as a whole. */
export interface SessionFlows {
  reconcileDeviceOwner(node: NodeRecord, email: string, userId: string): Promise<unknown>;
  signOut(): Promise<void>;
  unlinkNode(): Promise<void>;
}
