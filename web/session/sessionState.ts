import type { SharedState } from "../shared/sharedState";
import type { Store } from "../shared/store";

/** The sign-in, registration and enrolment forms; they live in the root so a screen switch keeps them. */
export interface AuthForms {
  authMode: "login" | "register";
  authIdentifier: string;
  authPassword: string;
  regFirstName: string;
  regLastName: string;
  regNickname: string;
  nicknameChecking: boolean;
  nicknameAvailable: boolean | null;
  authBusy: boolean;
  authError: string;
  authSuccess: string;
  enrollToken: string;
  enrollName: string;
  enrolling: boolean;
  resendingToken: boolean;
  enrollNotice: string;
  deviceNotice: string;
}

/** The password form of the identity tab. */
export interface PasswordForm {
  current: string;
  next: string;
  success: string;
  error: string;
  busy: boolean;
}

/** The session screens' slice of the root state. */
export interface SessionFormsState extends AuthForms {
  passwordForm: PasswordForm;
}

/** What the session screens read and write of the root state. */
export type SessionRoot = SharedState & SessionFormsState;
export type SessionStore = Store<SessionRoot>;

export const emptyAuthForms: AuthForms = {
  authMode: "login",
  authIdentifier: "",
  authPassword: "",
  regFirstName: "",
  regLastName: "",
  regNickname: "",
  nicknameChecking: false,
  nicknameAvailable: null,
  authBusy: false,
  authError: "",
  authSuccess: "",
  enrollToken: "",
  enrollName: "",
  enrolling: false,
  resendingToken: false,
  enrollNotice: "",
  deviceNotice: "",
};

/** What the end of a session empties of the enrolment screen: the token, the name and its notices. */
function enrolmentWipe() {
  return {
    enrollToken: "",
    enrollName: "",
    enrolling: false,
    resendingToken: false,
    enrollNotice: "",
  } satisfies Partial<AuthForms>;
}

export const emptyPasswordForm: PasswordForm = { current: "", next: "", success: "", error: "", busy: false };

/** What the end of a session empties of the session screens: the password typed, the enrolment and the password form. */
export function sessionFormsWipe() {
  return {
    ...enrolmentWipe(),
    authPassword: "",
    passwordForm: { ...emptyPasswordForm },
  } satisfies Partial<SessionFormsState>;
}

export function initialSessionFormsState(): SessionFormsState {
  return { ...emptyAuthForms, passwordForm: emptyPasswordForm };
}
