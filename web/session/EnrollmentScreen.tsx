import type { FormEvent } from "react";
import { KeyRound, LogOut, Mail, RefreshCw } from "lucide-react";
import { BoundInput } from "./BoundInput";
import type { FormActions } from "./formActions";
import type { SessionRoot, SessionStore } from "./sessionState";
import type { UiTexts } from "../shared/texts";
import { Button, Card, FullWindow, IconButton, Notice, Spinner } from "../shared/ui";
import { withWholeNames } from "../shared/wholeTerms";

interface EnrollmentScreenProps {
  state: SessionRoot;
  update: SessionStore["update"];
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
              <p className="mt-0.5 text-sm leading-relaxed text-slate-400">{withWholeNames(texts.enrollSub)}</p>
            </div>
            <IconButton
              label={texts.logout}
              icon={<LogOut className="h-4 w-4" aria-hidden="true" />}
              onClick={onSignOut}
            />
          </header>

          <Notice tone="warning" text={state.deviceNotice} testId="device-notice" />
          <Notice tone="success" text={state.enrollNotice} testId="enroll-notice" />
          <Notice tone="error" text={state.authError} testId="auth-error" />

          <BoundInput
            placeholder={texts.computerName}
            forms={state}
            update={update}
            field="enrollName"
            name="computerName"
          />
          <BoundInput
            required
            placeholder={texts.enrollTokenPlaceholder}
            forms={state}
            update={update}
            field="enrollToken"
            unmarked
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
            data-testid="resend-token"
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
