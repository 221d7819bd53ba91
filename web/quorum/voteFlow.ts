// The steps behind the dialog's buttons, as pure functions of their inputs, so each outcome is testable without a DOM.
import { type Generations, generations, isSuperseded, type Ticket } from "../foundation/generations";
import type { PinStatusResponse, PinVerifyResponse } from "../foundation/records";
import { detailOrOwnErrorText, requestErrorText } from "../shared/errorText";
import type { UiTexts } from "../shared/texts";
import type { QuorumDecision, QuorumRequest, QuorumVoteResult } from "../requests/quorum";
import type { QuorumSlice } from "./quorumState";
import { refuseForeignRequest } from "./voteTranscript";

export interface LocalConfirmation {
  getVaultPinStatus(): Promise<PinStatusResponse>;
  authenticateBiometric(reason: string): Promise<boolean>;
  verifyVaultPin(pin: string): Promise<PinVerifyResponse>;
}

export type ConfirmationStep =
  { kind: "vote"; biometricVerified: boolean } | { kind: "pin" } | { kind: "error"; text: string };

export type PinStep = { kind: "vote" } | { kind: "error"; text: string } | { kind: "wiped" };

export type VoteOutcome = { kind: "done"; banner: string } | { kind: "error"; text: string };

type Texts = Pick<
  UiTexts,
  | "quorumBioApprovePrompt"
  | "quorumBioRejectPrompt"
  | "quorumBioOrPinRequired"
  | "quorumLocalAuthFailed"
  | "quorumPinInvalid"
  | "quorumPinVerifyError"
  | "quorumApprovedBanner"
  | "quorumSignedBanner"
  | "quorumVetoBanner"
  | "quorumSignErrorFallback"
>;

// A function replacement, so a policy name holding "$&" or "$'" is put in as it stands.
const fill = (text: string, key: string, value: unknown) => text.replace(`{${key}}`, () => String(value ?? ""));

/**
 * Biometric prompt first, else the PIN form when a PIN exists, else a vote without confirmation unless refused. A
 * request for another node is refused before the user is asked for anything.
 */
export async function startLocalConfirmation(
  host: LocalConfirmation,
  ownNodeId: string,
  request: QuorumRequest,
  decision: QuorumDecision,
  texts: Texts,
): Promise<ConfirmationStep> {
  try {
    refuseForeignRequest(request, ownNodeId);
    const status = await host.getVaultPinStatus();
    if (status.biometric_available) {
      const prompt = decision === "approve" ? texts.quorumBioApprovePrompt : texts.quorumBioRejectPrompt;
      if (await host.authenticateBiometric(fill(prompt, "policy", request.policy_name))) {
        return { kind: "vote", biometricVerified: true };
      }
    }
    if (status.has_pin) return { kind: "pin" };
    if (request.require_biometric) return { kind: "error", text: texts.quorumBioOrPinRequired };
    return { kind: "vote", biometricVerified: false };
  } catch (error) {
    if (isSuperseded(error)) throw error;
    return { kind: "error", text: requestErrorText(error, texts.quorumLocalAuthFailed) };
  }
}

/** The PIN form's check; `wiped` means the host erased the session after the last allowed failure. */
export async function checkQuorumPin(host: LocalConfirmation, pin: string, texts: Texts): Promise<PinStep> {
  try {
    const reply = await host.verifyVaultPin(pin.trim());
    if (reply.valid) return { kind: "vote" };
    if (reply.wiped) return { kind: "wiped" };
    return { kind: "error", text: fill(texts.quorumPinInvalid, "remaining", reply.remaining_attempts) };
  } catch (error) {
    if (isSuperseded(error)) throw error;
    return { kind: "error", text: requestErrorText(error, texts.quorumPinVerifyError) };
  }
}

/** The banner for a vote's answer: the counts are the answer's, not the request's. */
export function voteBanner(decision: QuorumDecision, result: QuorumVoteResult, texts: Texts): string {
  if (decision === "reject") return texts.quorumVetoBanner;
  const template = result?.request_status === "approved" ? texts.quorumApprovedBanner : texts.quorumSignedBanner;
  return fill(fill(template, "count", result?.approvals_count), "required", result?.required_approvals);
}

export async function castVote(
  send: (decision: QuorumDecision, biometricVerified: boolean) => Promise<QuorumVoteResult>,
  decision: QuorumDecision,
  biometricVerified: boolean,
  texts: Texts,
): Promise<VoteOutcome> {
  try {
    return { kind: "done", banner: voteBanner(decision, await send(decision, biometricVerified), texts) };
  } catch (error) {
    if (isSuperseded(error)) throw error;
    return { kind: "error", text: detailOrOwnErrorText(error, texts.quorumSignErrorFallback) };
  }
}

interface VoteStore {
  get(): Pick<QuorumSlice, "quorumVoteInFlight">;
  update(patch: Pick<QuorumSlice, "quorumVoteInFlight">): void;
}

/**
 * Runs one press at a time (one press, one prompt, one vote); a press while one runs is dropped. The work passes its
 * awaits through the ticket: once a lock or a session end came, what they answer is dropped and nothing more is sent.
 */
export function singleVote(store: VoteStore, sequence: Generations = generations) {
  return async (work: (ticket: Ticket) => Promise<void>): Promise<void> => {
    if (store.get().quorumVoteInFlight) return;
    const ticket = sequence.ticket();
    store.update({ quorumVoteInFlight: true });
    try {
      await work(ticket);
    } catch (error) {
      if (!isSuperseded(error)) throw error;
    } finally {
      if (ticket.current) store.update({ quorumVoteInFlight: false });
    }
  };
}
