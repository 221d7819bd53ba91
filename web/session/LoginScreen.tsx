import { useEffect, type FormEvent } from "react";
import { AtSign, ShieldCheck, X } from "lucide-react";
import { generations } from "../foundation/generations";
import { BoundInput } from "./BoundInput";
import type { FormActions } from "./formActions";
import { scheduleNicknameCheck } from "./nicknameCheck";
import type { SessionRoot, SessionStore } from "./sessionState";
import type { SessionServices } from "./sessionServices";
import type { LanguageCode, UiTexts } from "../shared/texts";
import { Button, Card, FullWindow, LanguagePicker, Notice, Spinner, cx } from "../shared/ui";

interface LoginScreenProps {
  state: SessionRoot;
  update: SessionStore["update"];
  forms: FormActions;
  texts: UiTexts;
  checkNickname: SessionServices["checkNickname"];
  onLanguage: (code: LanguageCode) => void;
}

export function LoginScreen({ state, update, forms, texts, checkNickname, onLanguage }: LoginScreenProps) {
  const { authMode, regNickname } = state;

  useEffect(() => {
    if (authMode !== "register") return undefined;
    return scheduleNicknameCheck(regNickname, {
      check: (nickname) => checkNickname(generations.ticket(), nickname),
      setChecking: (nicknameChecking) => update({ nicknameChecking }),
      setAvailable: (nicknameAvailable) => update({ nicknameAvailable }),
    });
  }, [authMode, regNickname, checkNickname, update]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void (authMode === "login" ? forms.submitLogin() : forms.submitRegistration());
  };

  return (
    <FullWindow>
      <Card className="p-7">
        <header className="mb-6 flex items-start justify-between gap-4">
          <div className="flex items-center gap-3">
            <div className="flex h-11 w-11 items-center justify-center rounded-xl bg-gradient-to-br from-violet-500/25 to-sky-500/25 ring-1 ring-sky-400/30">
              <ShieldCheck className="h-6 w-6 text-sky-300" aria-hidden="true" />
            </div>
            <div>
              <h1 className="text-lg font-bold tracking-tight text-slate-50">Kestravale Desktop</h1>
              <p className="font-mono text-[11px] text-sky-300/80">ML-KEM-768 · ML-DSA-65 Endpoint</p>
            </div>
          </div>
          <LanguagePicker value={state.uiLanguage} onChange={onLanguage} label={texts.languageLabel} />
        </header>

        <div
          className="mb-5 grid grid-cols-2 gap-1 rounded-xl border border-slate-800 bg-kv-panel-2 p-1"
          role="tablist"
        >
          {(["login", "register"] as const).map((mode) => (
            <button
              key={mode}
              type="button"
              role="tab"
              aria-selected={authMode === mode}
              onClick={() => forms.setAuthMode(mode)}
              className={cx(
                "rounded-lg py-2 text-sm font-semibold transition",
                authMode === mode
                  ? "bg-sky-500/15 text-sky-200 ring-1 ring-sky-500/30"
                  : "text-slate-400 hover:text-slate-200",
              )}
            >
              {mode === "login" ? texts.loginTab : texts.registerTab}
            </button>
          ))}
        </div>

        <div className="mb-4 space-y-3 empty:hidden">
          <Notice tone="success" text={state.authSuccess} testId="auth-success" />
          <Notice tone="error" text={state.authError} testId="auth-error" />
        </div>

        <form onSubmit={submit} className="space-y-3">
          {authMode === "login" ? (
            <>
              <BoundInput
                type="text"
                required
                autoComplete="username"
                placeholder={texts.emailOrNick}
                forms={state}
                update={update}
                field="authIdentifier"
                name="identifier"
              />
              <BoundInput
                type="password"
                required
                autoComplete="current-password"
                placeholder={texts.password}
                forms={state}
                update={update}
                field="authPassword"
                name="password"
              />
              <Button type="submit" disabled={state.authBusy} className="w-full">
                {state.authBusy && <Spinner />}
                {state.authBusy ? texts.loggingIn : texts.loginBtn}
              </Button>
            </>
          ) : (
            <RegistrationFields state={state} update={update} texts={texts} />
          )}
        </form>
      </Card>
    </FullWindow>
  );
}

function RegistrationFields({ state, update, texts }: Pick<LoginScreenProps, "state" | "update" | "texts">) {
  const showAvailability = state.regNickname.trim().length >= 3;
  return (
    <>
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
        <BoundInput
          required
          placeholder={texts.firstName}
          forms={state}
          update={update}
          field="regFirstName"
          name="firstName"
        />
        <BoundInput
          required
          placeholder={texts.lastName}
          forms={state}
          update={update}
          field="regLastName"
          name="lastName"
        />
      </div>
      <BoundInput
        type="email"
        required
        autoComplete="email"
        placeholder={texts.yourEmail}
        forms={state}
        update={update}
        field="authIdentifier"
        name="email"
      />
      <div>
        <BoundInput
          required
          icon={<AtSign className="h-4 w-4" aria-hidden="true" />}
          placeholder={texts.uniqueNick}
          forms={state}
          update={update}
          field="regNickname"
          name="nickname"
        />
        {showAvailability && <NicknameAvailability state={state} texts={texts} />}
      </div>
      <BoundInput
        type="password"
        required
        minLength={8}
        autoComplete="new-password"
        placeholder={texts.choosePassword}
        forms={state}
        update={update}
        field="authPassword"
        name="newPassword"
      />
      <p className="text-xs leading-relaxed text-slate-400">{texts.registerHint}</p>
      <Button type="submit" disabled={state.authBusy || state.nicknameAvailable === false} className="w-full">
        {state.authBusy && <Spinner />}
        {state.authBusy ? texts.sendingReq : texts.registerBtn}
      </Button>
    </>
  );
}

/** One line under the nickname: checking, available (the text carries its check mark) or taken. */
function NicknameAvailability({ state, texts }: Pick<LoginScreenProps, "state" | "texts">) {
  const line = state.nicknameChecking
    ? { tone: "text-slate-400", icon: <Spinner className="h-3 w-3" />, text: texts.checkingNick }
    : state.nicknameAvailable === true
      ? { tone: "text-emerald-400", icon: null, text: texts.nickAvailable }
      : state.nicknameAvailable === false
        ? { tone: "text-red-400", icon: <X className="h-3.5 w-3.5" aria-hidden="true" />, text: texts.nickTaken }
        : null;
  if (!line) return null;
  return (
    <p className={cx("mt-1.5 flex items-center gap-1.5 px-1 text-xs", line.tone)} data-testid="nick-status">
      {line.icon}
      {line.text}
    </p>
  );
}
