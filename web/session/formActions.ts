import { generations } from "../foundation/generations";
import { detailErrorText, requestErrorText } from "../shared/errorText";
import type { SessionStore } from "./sessionState";
import type { SessionFlows, SessionServices } from "./sessionServices";
import { textsFor } from "../shared/texts";

export type FormActions = ReturnType<typeof createFormActions>;

/** The submit handlers of the sign-in, registration, enrolment and account forms, over the root's store. */
export function createFormActions(store: SessionStore, services: SessionServices, root: SessionFlows) {
  const texts = () => textsFor(store.get().uiLanguage);

  function setAuthMode(mode: "login" | "register"): void {
    store.update(
      mode === "login" ? { authMode: mode, authError: "" } : { authMode: mode, authError: "", authSuccess: "" },
    );
  }

  async function submitLogin(): Promise<void> {
    const { authIdentifier, authPassword } = store.get();
    const ticket = generations.ticket();
    store.update({ authBusy: true, authError: "", authSuccess: "", deviceNotice: "", enrollNotice: "" });
    try {
      const session = await ticket.keep(services.login(ticket, authIdentifier, authPassword));
      // The credentials are stored now: the password need not stay in memory.
      store.update({ authPassword: "" });
      const node = store.get().localNode ?? (await ticket.keep(services.loadNodeRecord()));
      if (node) await root.reconcileDeviceOwner(node, session.user?.email ?? "", session.user?.id ?? "", ticket);
      // a sign-in overtaken meanwhile stores nothing
      if (!ticket.current) return;
      await services.saveSession(session);
      store.update({ currentSession: session });
    } catch (error) {
      if (ticket.current) store.update({ authError: requestErrorText(error, "Errore durante il login") });
    } finally {
      if (ticket.current) store.update({ authBusy: false });
    }
  }

  async function submitRegistration(): Promise<void> {
    const state = store.get();
    if (state.nicknameAvailable === false) {
      store.update({ authError: texts().nickTaken });
      return;
    }
    const ticket = generations.ticket();
    store.update({ authBusy: true, authError: "", authSuccess: "" });
    try {
      const reply = await services.registerAccount(
        ticket,
        state.regFirstName,
        state.regLastName,
        state.authIdentifier,
        state.regNickname,
        state.authPassword,
      );
      if (ticket.current)
        store.update({ authSuccess: reply?.message || texts().registerSuccessMsg, authMode: "login" });
    } catch (error) {
      if (ticket.current) store.update({ authError: requestErrorText(error, "Error") });
    } finally {
      if (ticket.current) store.update({ authBusy: false });
    }
  }

  async function submitEnrollment(): Promise<void> {
    const { enrollToken, enrollName, currentSession } = store.get();
    const ticket = generations.ticket();
    store.update({ enrolling: true, authError: "", enrollNotice: "" });
    try {
      const user = currentSession?.user ?? {};
      const node = await ticket.keep(
        services.enrollNode(ticket, enrollToken, enrollName, user.email ?? "", user.id ?? ""),
      );
      await ticket.keep(services.saveNodeRecord(node));
      store.update({ deviceNotice: "", enrollToken: "", localNode: node });
    } catch (error) {
      if (ticket.current) store.update({ authError: detailErrorText(error, texts().invalidEnrollTokenError) });
    } finally {
      if (ticket.current) store.update({ enrolling: false });
    }
  }

  async function resendEnrollToken(): Promise<void> {
    if (store.get().resendingToken) return;
    const ticket = generations.ticket();
    store.update({ resendingToken: true, authError: "", enrollNotice: "" });
    try {
      await ticket.keep(services.requestEnrollToken(ticket));
      store.update({ enrollNotice: texts().resendEnrollSuccess });
    } catch (error) {
      if (ticket.current) store.update({ authError: requestErrorText(error, "Error") });
    } finally {
      if (ticket.current) store.update({ resendingToken: false });
    }
  }

  async function submitPasswordChange(): Promise<void> {
    const { currentSession, passwordForm } = store.get();
    if (!currentSession) return;
    const form = (changes: Partial<typeof passwordForm>) =>
      store.update((state) => ({ passwordForm: { ...state.passwordForm, ...changes } }));
    const ticket = generations.ticket();
    form({ busy: true, error: "", success: "" });
    try {
      const email = currentSession.user?.email ?? "";
      await ticket.keep(services.changePassword(ticket, passwordForm.current, passwordForm.next, email));
      form({ success: texts().pwUpdatedSuccess, current: "", next: "" });
    } catch (error) {
      if (ticket.current) form({ error: detailErrorText(error, "Error") });
    } finally {
      if (ticket.current) form({ busy: false });
    }
  }

  function confirmAccountDeletion(): void {
    const t = texts();
    store.update({
      pendingConfirm: {
        title: t.deleteAccountTitle,
        message: t.confirmDeleteAccount,
        confirmLabel: t.deleteAccountBtn,
        onConfirm: async () => {
          const ticket = generations.ticket();
          try {
            await ticket.keep(services.deleteAccount(ticket));
            await ticket.keep(services.clearNodeRecord());
            await root.signOut();
          } catch (error) {
            if (ticket.current) services.alert(detailErrorText(error, "Error"));
          }
        },
      },
    });
  }

  async function unlinkNode(): Promise<void> {
    if (!services.confirm(texts().confirmUnlinkNode)) return;
    await root.unlinkNode();
  }

  /** The dialog closes first; the action reports its own failures. */
  async function confirmPending(): Promise<void> {
    const pending = store.get().pendingConfirm;
    store.update({ pendingConfirm: null });
    await pending?.onConfirm();
  }

  return {
    setAuthMode,
    submitLogin,
    submitRegistration,
    submitEnrollment,
    resendEnrollToken,
    submitPasswordChange,
    confirmAccountDeletion,
    unlinkNode,
    confirmPending,
  };
}
