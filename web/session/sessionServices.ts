import type { Ticket } from "../foundation/generations";
import type { NodeRecord, PinStatusResponse, PinVerifyResponse, SessionRecord } from "../foundation/records";

/** What the sign-in, enrolment, lock gate and identity screens call outside the page. Tests pass fakes. */
export interface SessionServices {
  saveSession(record: SessionRecord): Promise<void>;
  loadNodeRecord(): Promise<NodeRecord | null>;
  saveNodeRecord(record: NodeRecord): Promise<void>;
  clearNodeRecord(): Promise<void>;
  login(ticket: Ticket, identifier: string, password: string): Promise<SessionRecord>;
  registerAccount(
    ticket: Ticket,
    firstName: string,
    lastName: string,
    email: string,
    nickname: string,
    password: string,
  ): Promise<{ message?: string } | undefined>;
  checkNickname(ticket: Ticket, nickname: string): Promise<{ available?: boolean }>;
  enrollNode(
    ticket: Ticket,
    token: string,
    computerName: string,
    ownerEmail: string,
    ownerId: string,
  ): Promise<NodeRecord>;
  requestEnrollToken(ticket: Ticket): Promise<unknown>;
  changePassword(ticket: Ticket, current: string, next: string, email: string): Promise<unknown>;
  deleteAccount(ticket: Ticket): Promise<unknown>;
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
  /** `ticket`: the work the check is a step of (a sign-in); alone it takes its own. */
  reconcileDeviceOwner(node: NodeRecord, email: string, userId: string, ticket?: Ticket): Promise<unknown>;
  signOut(): Promise<void>;
  unlinkNode(): Promise<void>;
}
