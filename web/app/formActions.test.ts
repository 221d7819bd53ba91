import { describe, expect, it, vi } from "vitest";
import { createFormActions } from "../session/formActions";
import type { ShellServices } from "./services";
import { node, rootFixture, session } from "./testing/fakeServices";

const answered = (data: unknown) => Object.assign(new Error("Request failed"), { response: { data } });

function forms(overrides: Partial<ShellServices> = {}, state = {}) {
  const fixture = rootFixture(overrides, { booting: false, ...state });
  return { ...fixture, forms: createFormActions(fixture.store, fixture.services, fixture.actions) };
}

describe("sign-in", () => {
  it("stores the session after reconciling the stored node, and clears the notices", async () => {
    const {
      store,
      forms: f,
      services,
    } = forms(
      {
        login: vi.fn(() => Promise.resolve(session())),
        loadNodeRecord: () => Promise.resolve(node({ trustStatus: "pending" })),
      },
      { authIdentifier: " ana ", authPassword: "secret-pw", deviceNotice: "old", enrollNotice: "old" },
    );
    await f.submitLogin();
    expect(services.login).toHaveBeenCalledWith(expect.anything(), " ana ", "secret-pw");
    expect(services.saveSession).toHaveBeenCalledWith(session());
    expect(store.get()).toMatchObject({
      currentSession: session(),
      authBusy: false,
      deviceNotice: "",
      enrollNotice: "",
      authPassword: "",
    });
  });

  it("as another account removes the previous owner's node and shows the notice", async () => {
    const { store, forms: f } = forms(
      { login: () => Promise.resolve(session()) },
      { localNode: node({ ownerEmail: "bob@example.org" }) },
    );
    await f.submitLogin();
    expect(store.get().localNode).toBeNull();
    expect(store.get().deviceNotice).toMatch(/previously linked/);
  });

  it.each([
    [answered({ detail: "Credenziali non valide." }), "Credenziali non valide."],
    [answered({ detail: [{ msg: "<img src=x>" }] }), '[{"msg":"<img src=x>"}]'],
    [{}, "Errore durante il login"],
  ])("shows the failure and stays signed out", async (error, shown) => {
    const { store, forms: f } = forms({ login: () => Promise.reject(error) });
    await f.submitLogin();
    expect(store.get()).toMatchObject({ currentSession: null, authError: shown, authBusy: false });
  });

  it("a failure after the sign-in (the store) still leaves the session unset, and the password is gone", async () => {
    const { store, forms: f } = forms(
      {
        login: () => Promise.resolve(session()),
        saveSession: () => Promise.reject(new Error("Scrittura non riuscita.")),
      },
      { authPassword: "secret-pw" },
    );
    await f.submitLogin();
    expect(store.get()).toMatchObject({ currentSession: null, authError: "Scrittura non riuscita.", authPassword: "" });
  });
});

describe("registration", () => {
  const filled = {
    authMode: "register" as const,
    authIdentifier: "ana@example.org",
    authPassword: "secret-pw",
    regFirstName: "Ana",
    regLastName: "Rossi",
    regNickname: "@ana",
  };

  it("with a nickname known taken sends nothing", async () => {
    const registerAccount = vi.fn();
    const { store, forms: f } = forms({ registerAccount }, { ...filled, nicknameAvailable: false });
    await f.submitRegistration();
    expect(registerAccount).not.toHaveBeenCalled();
    expect(store.get().authError).toBe("Nickname already taken");
  });

  it.each([
    [{ message: "Registrazione completata." }, "Registrazione completata."],
    [{}, "Activation request submitted. Confirmation and enrollment token will be sent via email."],
  ])("switches to sign-in with the e-mail and password still filled", async (reply, shown) => {
    const registerAccount = vi.fn(() => Promise.resolve(reply));
    const { store, forms: f } = forms({ registerAccount }, filled);
    await f.submitRegistration();
    expect(registerAccount).toHaveBeenCalledWith(
      expect.anything(),
      "Ana",
      "Rossi",
      "ana@example.org",
      "@ana",
      "secret-pw",
    );
    expect(store.get()).toMatchObject({
      authMode: "login",
      authSuccess: shown,
      authIdentifier: "ana@example.org",
      authPassword: "secret-pw",
    });
  });
});

describe("enrolment", () => {
  it("stores the node and clears the token and the notice", async () => {
    const enrollNode = vi.fn(() => Promise.resolve(node()));
    const {
      store,
      forms: f,
      services,
    } = forms(
      { enrollNode },
      { currentSession: session(), enrollToken: " tok ", enrollName: "", deviceNotice: "switched" },
    );
    await f.submitEnrollment();
    expect(enrollNode).toHaveBeenCalledWith(expect.anything(), " tok ", "", "ana@example.org", "u1");
    expect(services.saveNodeRecord).toHaveBeenCalledWith(node());
    expect(store.get()).toMatchObject({ localNode: node(), enrollToken: "", deviceNotice: "", enrolling: false });
  });

  it.each([
    [answered({ detail: "Token di enrollment scaduto." }), "Token di enrollment scaduto."],
    [answered({ message: "not shown" }), "Invalid enrollment token."],
  ])("shows detail, else its own text", async (error, shown) => {
    const { store, forms: f } = forms({ enrollNode: () => Promise.reject(error) }, { currentSession: session() });
    await f.submitEnrollment();
    expect(store.get()).toMatchObject({ authError: shown, localNode: null });
  });

  it("a second resend while the first runs does nothing", async () => {
    let finish = () => {};
    const requestEnrollToken = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const { store, forms: f } = forms({ requestEnrollToken });
    const first = f.resendEnrollToken();
    await f.resendEnrollToken();
    finish();
    await first;
    expect(requestEnrollToken).toHaveBeenCalledOnce();
    expect(store.get().enrollNotice).toBe("A new enrollment token has been sent to your email address.");
  });
});

describe("account forms", () => {
  it("a password change clears both fields on success and keeps them on failure", async () => {
    const form = { current: "old-pw-1", next: "new-pw-12", success: "", error: "", busy: false };
    const ok = forms({}, { currentSession: session(), passwordForm: form });
    await ok.forms.submitPasswordChange();
    expect(ok.store.get().passwordForm).toEqual({
      ...form,
      current: "",
      next: "",
      success: "Password updated successfully!",
    });
    const failing = forms(
      { changePassword: () => Promise.reject(answered({ detail: "Password attuale errata." })) },
      { currentSession: session(), passwordForm: form },
    );
    await failing.forms.submitPasswordChange();
    expect(failing.store.get().passwordForm).toEqual({ ...form, error: "Password attuale errata." });
  });

  it("account deletion asks first, closes the dialog at once, then deletes, forgets the node record and signs out", async () => {
    let finish = () => {};
    const deleteAccount = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const { store, forms: f, log } = forms({ deleteAccount }, { currentSession: session(), localNode: node() });
    f.confirmAccountDeletion();
    expect(store.get().pendingConfirm).toMatchObject({
      title: "Delete Kestravale Account",
      confirmLabel: expect.any(String),
    });
    const running = f.confirmPending();
    expect(store.get().pendingConfirm).toBeNull();
    finish();
    await running;
    expect(log).toEqual(expect.arrayContaining(["clearNodeRecord", "clearSession", "clearCredentials"]));
    expect(log).not.toContain("clearPqcKeys");
    expect(store.get().currentSession).toBeNull();
  });

  it("a failed deletion alerts and keeps the session", async () => {
    const {
      store,
      forms: f,
      services,
    } = forms(
      { deleteAccount: () => Promise.reject(answered({ detail: "Non consentito." })) },
      { currentSession: session() },
    );
    f.confirmAccountDeletion();
    await f.confirmPending();
    expect(services.alert).toHaveBeenCalledWith("Non consentito.");
    expect(store.get().currentSession).not.toBeNull();
  });

  it.each([
    [true, null],
    [false, "node-1"],
  ])("unlinking confirmed %s leaves node %s", async (confirmed, left) => {
    const { store, forms: f } = forms({ confirm: () => confirmed }, { currentSession: session(), localNode: node() });
    await f.unlinkNode();
    expect(store.get().localNode?.id ?? null).toBe(left);
  });
});
