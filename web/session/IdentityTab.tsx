import type { FormEvent, ReactNode } from "react";
import { KeyRound, Trash2, Unlink } from "lucide-react";
import type { NodeRecord, UserProfile } from "../foundation/records";
import type { PasswordForm, SessionStore } from "./sessionState";
import type { UiTexts } from "../shared/texts";
import { Button, Notice, SecretInput, Spinner } from "../shared/ui";
import { withWholeNames } from "../shared/wholeTerms";

export interface IdentityTabProps {
  texts: UiTexts;
  user: UserProfile;
  node: NodeRecord;
  passwordForm: PasswordForm;
  update: SessionStore["update"];
  onSubmitPassword: () => void;
  onDeleteAccount: () => void;
  onUnlink: () => void;
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="min-w-0 rounded-xl border border-slate-800/80 bg-kv-panel-2 px-4 py-3">
      <p className="text-[10px] font-semibold tracking-[0.18em] text-slate-500 uppercase">{label}</p>
      <div className="mt-1 text-sm break-words text-slate-200">{children}</div>
    </div>
  );
}

export function IdentityTab({ texts, user, node, passwordForm, update, ...actions }: IdentityTabProps) {
  const setForm = (changes: Partial<PasswordForm>) =>
    update((state) => ({ passwordForm: { ...state.passwordForm, ...changes } }));
  const submit = (event: FormEvent) => {
    event.preventDefault();
    actions.onSubmitPassword();
  };
  return (
    <div className="mx-auto max-w-4xl space-y-5 p-4 sm:p-8">
      <section className="rounded-2xl border border-sky-500/15 bg-kv-panel p-5">
        <h1 className="mb-4 text-lg font-bold text-slate-50">{texts.nodeIdentityTitle}</h1>
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          <Field label={texts.userAndNick}>
            {user.fullName || user.email}
            {user.nickname && <span className="ml-2 text-violet-300">@{user.nickname}</span>}
          </Field>
          <Field label="Node ID">
            <span className="font-mono text-xs text-sky-300" data-testid="node-id">
              {node.id}
            </span>
          </Field>
          <div className="sm:col-span-2">
            <Field label={texts.activeAlgos}>
              <span className="text-emerald-300">{withWholeNames(texts.activeAlgosValue)}</span>
            </Field>
          </div>
        </div>
        <div className="mt-4 flex justify-end">
          <Button tone="secondary" onClick={actions.onUnlink}>
            <Unlink className="h-4 w-4 text-amber-300" aria-hidden="true" />
            {texts.unlinkNode}
          </Button>
        </div>
      </section>

      <form onSubmit={submit} className="space-y-4 rounded-2xl border border-slate-800/80 bg-kv-panel p-5">
        <h2 className="flex items-center gap-2 text-base font-semibold text-slate-100">
          <KeyRound className="h-4 w-4 text-sky-300" aria-hidden="true" />
          {texts.changePwTitle}
        </h2>
        <Notice tone="success" text={passwordForm.success} />
        <Notice tone="error" text={passwordForm.error} />
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          <SecretInput
            required
            autoComplete="current-password"
            placeholder={texts.currentPw}
            value={passwordForm.current}
            onValue={(current) => setForm({ current })}
          />
          <SecretInput
            required
            minLength={8}
            autoComplete="new-password"
            placeholder={texts.newPw}
            value={passwordForm.next}
            onValue={(next) => setForm({ next })}
          />
        </div>
        <div className="flex justify-end">
          <Button type="submit" disabled={passwordForm.busy}>
            {passwordForm.busy && <Spinner />}
            {passwordForm.busy ? "..." : texts.updatePwBtn}
          </Button>
        </div>
      </form>

      <section className="rounded-2xl border border-red-500/25 bg-red-500/5 p-5">
        <h2 className="text-base font-semibold text-red-300">{texts.deleteAccountTitle}</h2>
        <p className="mt-1 mb-4 text-sm leading-relaxed text-slate-400">{texts.deleteAccountDesc}</p>
        <Button tone="danger" onClick={actions.onDeleteAccount} data-testid="delete-account">
          <Trash2 className="h-4 w-4" aria-hidden="true" />
          {texts.deleteAccountBtn}
        </Button>
      </section>
    </div>
  );
}
