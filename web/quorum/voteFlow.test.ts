import { describe, expect, it, vi } from "vitest";
import { Generations } from "../foundation/generations";
import { createStore } from "../shared/store";
import { initialQuorumSlice, quorumLockWipe } from "./quorumState";
import { textsFor } from "../shared/texts";
import type { QuorumRequest } from "../requests/quorum";
import { foreignRequestText } from "./voteTranscript";
import {
  castVote,
  checkQuorumPin,
  type LocalConfirmation,
  singleVote,
  startLocalConfirmation,
  voteBanner,
} from "./voteFlow";

const t = textsFor("en");
const request = (fields: Partial<QuorumRequest> = {}): QuorumRequest => ({
  request_id: "req-1",
  node_id: "node-1",
  policy_name: "Wire $& transfer",
  require_biometric: false,
  ...fields,
});

function host(fields: { bio?: boolean; bioAnswer?: boolean; pin?: boolean; verify?: () => Promise<unknown> } = {}) {
  const fake: LocalConfirmation = {
    getVaultPinStatus: async () => ({
      has_pin: fields.pin ?? false,
      biometric_available: fields.bio ?? false,
      failed_attempts: 0,
    }),
    authenticateBiometric: vi.fn(async () => fields.bioAnswer ?? false),
    verifyVaultPin: vi.fn(
      (fields.verify ?? (async () => ({ valid: true, remaining_attempts: 5, wiped: false }))) as never,
    ),
  };
  return fake;
}

describe("the local confirmation before a vote", () => {
  const vote = (biometricVerified: boolean) => ({ kind: "vote", biometricVerified });
  const pinForm = { kind: "pin" };
  const required = { kind: "error", text: t.quorumBioOrPinRequired };
  it.each([
    // biometrics available, prompt answer, PIN set, biometrics required → step
    [true, true, true, true, vote(true)],
    [true, true, false, false, vote(true)],
    [true, false, true, true, pinForm],
    [true, false, false, true, required],
    [true, false, false, false, vote(false)],
    [false, false, true, false, pinForm],
    [false, false, true, true, pinForm],
    [false, false, false, true, required],
    [false, false, false, false, vote(false)],
  ])("biometrics %s, prompt %s, PIN %s, required %s", async (bio, bioAnswer, pin, requireBio, step) => {
    const fake = host({ bio, bioAnswer, pin });
    const result = await startLocalConfirmation(
      fake,
      "node-1",
      request({ require_biometric: requireBio }),
      "approve",
      t,
    );
    expect(result).toEqual(step);
    expect(fake.authenticateBiometric).toHaveBeenCalledTimes(bio ? 1 : 0);
  });

  it.each([
    ["approve", 'KestraWard: Approve "Wire $& transfer"'],
    ["reject", 'KestraWard: Block "Wire $& transfer"'],
  ] as const)("puts the policy into the prompt to %s as it stands", async (decision, reason) => {
    const fake = host({ bio: true, bioAnswer: true });
    await startLocalConfirmation(fake, "node-1", request(), decision, t);
    expect(fake.authenticateBiometric).toHaveBeenCalledWith(reason);
  });

  it.each([
    ["an error with a message", new Error("Prompt busy"), "Prompt busy"],
    ["a bare host refusal", "Comando rifiutato.", t.quorumLocalAuthFailed],
  ])("shows %s of a failed status check", async (_name, thrown, text) => {
    const fake = { ...host(), getVaultPinStatus: () => Promise.reject(thrown) };
    expect(await startLocalConfirmation(fake, "node-1", request(), "reject", t)).toEqual({ kind: "error", text });
  });

  it("refuses a request for another node before any prompt", async () => {
    const fake = host({ bio: true, bioAnswer: true, pin: true });
    const result = await startLocalConfirmation(fake, "node-1", request({ node_id: "node-2" }), "approve", t);
    expect(result).toEqual({ kind: "error", text: foreignRequestText });
    expect(fake.authenticateBiometric).not.toHaveBeenCalled();
  });
});

describe("the PIN form", () => {
  it.each([
    ["a correct PIN votes", async () => ({ valid: true, remaining_attempts: 5, wiped: false }), { kind: "vote" }],
    [
      "a wrong PIN shows the attempts left",
      async () => ({ valid: false, remaining_attempts: 3, wiped: false }),
      { kind: "error", text: "Invalid Vault PIN (3 attempts remaining)." },
    ],
    [
      "the fifth failure ends the session",
      async () => ({ valid: false, remaining_attempts: 0, wiped: true }),
      { kind: "wiped" },
    ],
    [
      "a host refusal shows the fallback",
      () => Promise.reject("PIN non configurato."),
      { kind: "error", text: t.quorumPinVerifyError },
    ],
  ])("%s", async (_name, verify, step) => {
    const fake = host({ verify });
    expect(await checkQuorumPin(fake, " 482915 ", t)).toEqual(step);
    expect(fake.verifyVaultPin).toHaveBeenCalledWith("482915");
  });
});

describe("the vote's banner and errors", () => {
  it.each([
    [
      "approve",
      { request_status: "approved", approvals_count: 3, required_approvals: 3 },
      "Post-Quantum quorum reached (3/3). Operation authorized.",
    ],
    [
      "approve",
      { request_status: "pending", approvals_count: 1, required_approvals: 2 },
      "ML-DSA-65 signature submitted (1/2).",
    ],
    [
      "reject",
      { request_status: "rejected", approvals_count: 0, required_approvals: 2 },
      "ML-DSA-65 signed veto recorded.",
    ],
  ] as const)("%s answered %j", (decision, result, banner) => {
    expect(voteBanner(decision, result, t)).toBe(banner);
  });

  it.each([
    [
      "the service's detail",
      Object.assign(new Error("Request failed"), { response: { data: { detail: "Scaduta." } } }),
      "Scaduta.",
    ],
    [
      "the error's own message",
      new Error("Trascrizione crittografica Quorum non integra."),
      "Trascrizione crittografica Quorum non integra.",
    ],
    [
      "the error's own message before the body's message",
      Object.assign(new Error("Request failed with status code 409"), { response: { data: { message: "Busy" } } }),
      "Request failed with status code 409",
    ],
    ["the fallback", "bare", t.quorumSignErrorFallback],
  ])("a failed vote shows %s", async (_name, thrown, text) => {
    expect(await castVote(() => Promise.reject(thrown), "approve", true, t)).toEqual({ kind: "error", text });
  });
});

describe("approve and reject", () => {
  const setUp = () => {
    const sequence = new Generations();
    const store = createStore({ ...initialQuorumSlice });
    const once = singleVote(store, sequence);
    const prompts: string[] = [];
    const sent: string[] = [];
    const answers: ((passed: boolean) => void)[] = [];
    // a press: the prompt, then the vote, each await through the press's ticket
    const press = (decision: string) =>
      once(async (ticket) => {
        prompts.push(decision);
        const passed = await ticket.keep(new Promise<boolean>((resolve) => answers.push(resolve)));
        if (passed) sent.push(decision);
      });
    const lock = () => {
      sequence.advance();
      store.update(quorumLockWipe());
    };
    // the user answers the latest prompt
    const answer = (passed: boolean) => answers.at(-1)?.(passed);
    return { store, press, prompts, sent, lock, answers, answer };
  };

  it("run one at a time: a second press while the first is asking gives no second prompt or vote", async () => {
    const { press, prompts, sent, answer } = setUp();
    const first = press("approve");
    await Promise.all([press("approve"), press("reject")]);
    answer(true);
    await first;
    expect(prompts).toEqual(["approve"]);
    const again = press("reject");
    answer(true);
    await again;
    expect(prompts).toEqual(["approve", "reject"]);
    expect(sent).toEqual(["approve", "reject"]);
  });

  it("a prompt answered after a lock sends nothing, and a press after the unlock is one fresh vote", async () => {
    const { store, press, prompts, sent, lock, answers, answer } = setUp();
    const first = press("approve");
    lock();
    const second = press("reject");
    expect(prompts).toEqual(["approve", "reject"]);
    answers[0](true);
    await first;
    // the stale press neither votes nor frees the running one
    expect(sent).toEqual([]);
    expect(store.get().quorumVoteInFlight).toBe(true);
    await Promise.all([press("approve")]);
    expect(prompts).toEqual(["approve", "reject"]);
    answer(true);
    await second;
    expect(sent).toEqual(["reject"]);
    expect(store.get().quorumVoteInFlight).toBe(false);
  });
});
