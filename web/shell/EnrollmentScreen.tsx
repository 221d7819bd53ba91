import type { FormEvent } from "react";
import { KeyRound, LogOut, Mail, RefreshCw } from "lucide-react";
import type { FormActions } from "./formActions";
import type { RootState, RootStore } from "./rootState";
import type { UiTexts } from "./texts";
import { Button, Card, FullWindow, Notice, Spinner, TextInput } from "./ui";

interface EnrollmentScreenProps {
  state: RootState;
  update: RootStore["update"];
  forms: FormActions;
  texts: UiTexts;
  onSignOut: () => void;
}

export function EnrollmentScreen({ state, update, forms, texts, onSignOut }: EnrollmentScreenProps) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void forms.submitEnrollment();
  };
  return (
    <FullWindow>
      <Card>
        <form onSubmit={submit} className="space-y-4 p-7">
          <header className="flex items-start gap-3">
            <div className="flex h-11 w-11 shrink-0 items-center justify-center rounded-xl bg-violet-500/15 ring-1 ring-violet-400/30">
              <KeyRound className="h-6 w-6 text-violet-300" aria-hidden="true" />
            </div>
            <div className="min-w-0 flex-1">
              <h1 className="text-lg font-bold text-slate-50">{texts.enrollTitle}</h1>
              <p className="mt-0.5 text-sm leading-relaxed text-slate-400">{texts.enrollSub}</p>
            </div>
            <button
              type="button"
              title={texts.logout}
              aria-label={texts.logout}
              onClick={onSignOut}
              className="rounded-lg p-2 text-slate-400 transition hover:bg-slate-800 hover:text-slate-100"
            >
              <LogOut className="h-4 w-4" aria-hidden="true" />
            </button>
          </header>

          <Notice tone="warning" text={state.deviceNotice} testId="device-notice" />
          <Notice tone="success" text={state.enrollNotice} testId="enroll-notice" />
          <Notice tone="error" text={state.authError} testId="auth-error" />

          <TextInput
            placeholder={texts.computerName}
            value={state.enrollName}
            onChange={(event) => update({ enrollName: event.target.value })}
            name="computerName"
          />
          <TextInput
            required
            placeholder={texts.enrollTokenPlaceholder}
            value={state.enrollToken}
            onChange={(event) => update({ enrollToken: event.target.value })}
            className="font-mono"
            name="enrollToken"
            autoComplete="off"
            spellCheck={false}
          />
          <Button type="submit" disabled={state.enrolling} className="w-full">
            {state.enrolling && <Spinner />}
            {state.enrolling ? texts.enrollingBtn : texts.enrollBtn}
          </Button>
          <Button
            tone="secondary"
            disabled={state.resendingToken}
            onClick={() => void forms.resendEnrollToken()}
            className="w-full"
          >
            {state.resendingToken ? (
              <RefreshCw className="h-4 w-4 animate-spin" aria-hidden="true" />
            ) : (
              <Mail className="h-4 w-4" aria-hidden="true" />
            )}
            {state.resendingToken ? texts.resendingEnrollBtn : texts.resendEnrollBtn}
          </Button>
        </form>
      </Card>
    </FullWindow>
  );
}
