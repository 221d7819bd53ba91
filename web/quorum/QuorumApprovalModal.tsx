import { ShieldAlert, X } from "lucide-react";
import { type FormEvent, useEffect, useRef, useState } from "react";
import { useEscapeToClose } from "../shared/escapeClose";
import type { UiTexts } from "../shared/texts";
import { Button, IconButton, Notice, SecretInput, Spinner } from "../shared/ui";
import type { QuorumDecision, QuorumRequest, QuorumVoteResult } from "../requests/quorum";
import type { Ticket } from "../foundation/generations";
import { type LocalConfirmation, castVote, checkQuorumPin, startLocalConfirmation } from "./voteFlow";

export const bannerMs = 3_000;

/** What the dialog calls outside itself. */
export interface QuorumActions {
  host: LocalConfirmation;
  /** This computer's node: the only one whose votes it signs. */
  nodeId: string;
  sendVote(
    ticket: Ticket,
    request: QuorumRequest,
    decision: QuorumDecision,
    biometricVerified: boolean,
  ): Promise<QuorumVoteResult>;
  /** Polls the pending list again and waits for the answer. */
  poll(): Promise<void>;
  /** The PIN check wiped the stored session: the session ends as the lock gate ends it. */
  signOut(): void;
  /**
   * Runs approve, reject and the PIN form one at a time: a second press would prompt or vote twice, a second
   * submission while the host checks the PIN would spend a second attempt.
   */
  once(work: (ticket: Ticket) => Promise<void>): Promise<void>;
}

export interface QuorumApprovalModalProps {
  requests: readonly QuorumRequest[];
  visible: boolean;
  t: UiTexts;
  onClose: () => void;
  actions: QuorumActions;
}

function originOf(request: QuorumRequest): string {
  const context = request.context_metadata ?? {};
  const ip = typeof context.caller_ip === "string" && context.caller_ip ? context.caller_ip : "—";
  return typeof context.hostname === "string" && context.hostname ? `${ip} (${context.hostname})` : ip;
}

function Detail({ label, value, mono }: { label: string; value: string; mono?: boolean }) {
  return (
    <div className="flex gap-3 py-1.5">
      <dt className="w-36 shrink-0 text-xs text-slate-500">{label}</dt>
      <dd className={mono ? "min-w-0 font-mono text-xs break-all text-slate-300" : "min-w-0 text-sm text-slate-200"}>
        {value}
      </dd>
    </div>
  );
}

/** The approval dialog; it always works on the first pending request. */
export function QuorumApprovalModal({ requests, visible, t, onClose, actions }: QuorumApprovalModalProps) {
  const request = requests[0];
  const [votingDecision, setVotingDecision] = useState<QuorumDecision | null>(null);
  const [quorumError, setQuorumError] = useState("");
  const [pinDecision, setPinDecision] = useState<QuorumDecision | null>(null);
  const [quorumPin, setQuorumPin] = useState("");
  const [quorumBanner, setQuorumBanner] = useState("");
  const bannerTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  // A new first request starts with a clean form; the banner and a vote in flight run on.
  const requestId = request?.request_id;
  const [formFor, setFormFor] = useState(requestId);
  if (formFor !== requestId) {
    setFormFor(requestId);
    setQuorumError("");
    setQuorumPin("");
    setPinDecision(null);
  }
  useEffect(() => () => clearTimeout(bannerTimer.current), []);

  useEscapeToClose(onClose, visible && !!request);
  if (!visible || !request) return null;

  const vote = async (ticket: Ticket, decision: QuorumDecision, biometricVerified: boolean) => {
    setVotingDecision(decision);
    setQuorumError("");
    const outcome = await ticket.keep(
      castVote(
        (chosen, verified) => actions.sendVote(ticket, request, chosen, verified),
        decision,
        biometricVerified,
        t,
      ),
    );
    if (outcome.kind === "done") {
      setQuorumBanner(outcome.banner);
      clearTimeout(bannerTimer.current);
      bannerTimer.current = setTimeout(() => setQuorumBanner(""), bannerMs);
      setPinDecision(null);
      setQuorumPin("");
      await actions.poll();
    } else {
      setQuorumError(outcome.text);
    }
    setVotingDecision(null);
  };

  const start = (decision: QuorumDecision) =>
    actions.once(async (ticket) => {
      setQuorumError("");
      const step = await ticket.keep(startLocalConfirmation(actions.host, actions.nodeId, request, decision, t));
      if (step.kind === "vote") await vote(ticket, decision, step.biometricVerified);
      else if (step.kind === "pin") setPinDecision(decision);
      else setQuorumError(step.text);
    });

  const submitPin = (event: FormEvent) => {
    event.preventDefault();
    if (!pinDecision || !quorumPin.trim()) return Promise.resolve();
    return actions.once(async (ticket) => {
      setQuorumError("");
      // a wipe still ends the session when a lock came meanwhile: the host has erased it already
      const step = await ticket.keep(checkQuorumPin(actions.host, quorumPin, t), (late) => {
        if (late.kind === "wiped") actions.signOut();
      });
      if (step.kind === "vote") await vote(ticket, pinDecision, true);
      else if (step.kind === "wiped") actions.signOut();
      else setQuorumError(step.text);
    });
  };

  const total = t.quorumTotalSuffix
    ? t.quorumTotalSuffix.replace("{total}", () => String(request.total_approvers ?? ""))
    : String(request.total_approvers ?? "");
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/75 p-4 backdrop-blur-sm"
      role="dialog"
      aria-modal="true"
      aria-labelledby="quorum-title"
      data-testid="quorum-dialog"
    >
      <div className="w-full max-w-lg rounded-2xl border border-amber-400/30 bg-kv-panel shadow-2xl shadow-black/60">
        <header className="flex items-center gap-3 border-b border-slate-800/80 px-5 py-3">
          <ShieldAlert className="h-5 w-5 shrink-0 text-amber-300" aria-hidden="true" />
          <span className="flex-1 text-xs font-semibold tracking-wide text-amber-300" data-testid="quorum-badge">
            {t.quorumBadgePrefix} · {request.approvals_count ?? 0}/{request.required_approvals ?? 0} ({total})
          </span>
          <IconButton label={t.cancel} icon={<X className="h-4 w-4" aria-hidden="true" />} onClick={onClose} />
        </header>
        <div className="space-y-4 px-5 py-4">
          <div>
            <h2 id="quorum-title" className="text-lg font-semibold text-slate-50" data-testid="quorum-policy">
              {request.policy_name ?? ""}
            </h2>
            {request.policy_description && <p className="mt-1 text-sm text-slate-400">{request.policy_description}</p>}
          </div>
          <dl className="divide-y divide-slate-800/80 rounded-xl border border-slate-800/80 px-3">
            <Detail label={t.quorumOperationLabel} value={request.action_summary ?? ""} />
            <Detail label={t.quorumSignerNodeLabel} value={request.node_name ?? ""} />
            <Detail label={t.quorumOriginIpLabel} value={originOf(request)} />
            <Detail label={t.quorumExpiresLabel} value={`${request.remaining_secs ?? ""}s`} />
            <Detail label={t.quorumShaLabel} value={request.action_sha256 ?? ""} mono />
          </dl>
          <p className="text-xs leading-relaxed text-slate-400">
            {t.quorumPqcInfoPrefix}
            <strong className="text-sky-300">ML-DSA-65 (FIPS 204)</strong>
            {t.quorumPqcInfoSuffix}
          </p>
          <Notice tone="error" text={quorumError} testId="quorum-error" />
          <Notice tone="success" text={quorumBanner} testId="quorum-banner" />
          {pinDecision ? (
            <form className="space-y-3" onSubmit={(event) => void submitPin(event)}>
              <label htmlFor="quorum-pin" className="block text-sm text-slate-300">
                {t.quorumEnterPinPrompt}
              </label>
              <SecretInput
                id="quorum-pin"
                name="quorum-pin"
                inputMode="numeric"
                autoComplete="off"
                autoFocus
                placeholder={t.quorumPinPlaceholder}
                value={quorumPin}
                onValue={setQuorumPin}
              />
              <div className="grid grid-cols-2 gap-3">
                <Button tone="secondary" onClick={() => setPinDecision(null)}>
                  {t.cancel}
                </Button>
                <Button type="submit" disabled={votingDecision !== null} data-testid="quorum-confirm-pin">
                  {t.quorumConfirmPinBtn}
                </Button>
              </div>
            </form>
          ) : (
            <div className="grid grid-cols-2 gap-3">
              <Button
                tone="danger"
                disabled={votingDecision !== null}
                onClick={() => void start("reject")}
                data-testid="quorum-reject"
              >
                {votingDecision === "reject" && <Spinner className="h-4 w-4" />}
                {t.quorumRejectBtn}
              </Button>
              <Button
                disabled={votingDecision !== null}
                onClick={() => void start("approve")}
                data-testid="quorum-approve"
              >
                {votingDecision === "approve" && <Spinner className="h-4 w-4" />}
                {t.quorumApproveBtn}
              </Button>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
