import { useEffect, useState, type FormEvent } from "react";
import { Fingerprint, Lock, LogOut, ShieldCheck, Timer } from "lucide-react";
import { hostErrorText } from "../shared/errorText";
import { checkNewPin, maxPinAttempts, pinFieldValue, pinVerdict, remainingAttempts } from "./pinRule";
import type { SessionServices } from "./sessionServices";
import { type IdleMinutes, idleMinuteChoices } from "./shellState";
import { currentTexts, type UiTexts } from "../shared/texts";
import { Button, Card, FullWindow, IconButton, Notice, SecretInput, Select, Spinner } from "../shared/ui";

type GateServices = Pick<
  SessionServices,
  "getVaultPinStatus" | "setVaultPin" | "verifyVaultPin" | "authenticateBiometric" | "alert"
>;

export interface EndpointLockGateProps {
  userEmail: string;
  nodeName: string;
  isLocked: boolean;
  needsPinSetup: boolean;
  idleMinutes: IdleMinutes;
  onChangeIdleMinutes: (minutes: IdleMinutes) => void;
  onUnlocked: () => void;
  onPinConfigured: () => void;
  onForceLogout: () => void;
  services: GateServices;
}

interface GateState {
  pin: string;
  confirm: string;
  error: string;
  busy: boolean;
  biometrics: boolean;
  remaining: number;
}

const freshGate: GateState = {
  pin: "",
  confirm: "",
  error: "",
  busy: false,
  biometrics: false,
  remaining: maxPinAttempts,
};

/**
 * The full-window PIN setup and lock faces; it reads the stored language at each render. The root mounts it afresh
 * for each entry into a face, so the fields start empty.
 */
export function EndpointLockGate(props: EndpointLockGateProps) {
  const { isLocked, needsPinSetup, services, onUnlocked } = props;
  const texts = currentTexts();
  const [gate, setGate] = useState<GateState>(freshGate);
  const change = (changes: Partial<GateState>) => setGate((state) => ({ ...state, ...changes }));

  useEffect(() => {
    if (!isLocked && !needsPinSetup) return undefined;
    let current = true;
    (async () => {
      try {
        const status = await services.getVaultPinStatus();
        if (!current) return;
        const biometrics = status.biometric_available === true;
        setGate((state) => ({ ...state, biometrics, remaining: remainingAttempts(status.failed_attempts) }));
        if (isLocked && !needsPinSetup && biometrics) {
          setGate((state) => ({ ...state, busy: true }));
          const passed = await services.authenticateBiometric(currentTexts().biometricPrompt);
          if (!current) return;
          setGate((state) => ({ ...state, busy: false }));
          if (passed) onUnlocked();
        }
      } catch {
        if (current) setGate((state) => ({ ...state, busy: false, biometrics: false }));
      }
    })();
    return () => {
      current = false;
    };
  }, [isLocked, needsPinSetup, services, onUnlocked]);

  if (needsPinSetup) return <PinSetupFace {...props} texts={texts} gate={gate} change={change} />;
  if (isLocked) return <LockFace {...props} texts={texts} gate={gate} change={change} />;
  return null;
}

interface FaceProps extends EndpointLockGateProps {
  texts: UiTexts;
  gate: GateState;
  change: (changes: Partial<GateState>) => void;
}

function PinField(props: { value: string; onChange: (value: string) => void; autoFocus?: boolean; id: string }) {
  return (
    <SecretInput
      id={props.id}
      name={props.id}
      inputMode="numeric"
      autoComplete="off"
      required
      maxLength={8}
      placeholder="••••••"
      autoFocus={props.autoFocus}
      value={props.value}
      keep={pinFieldValue}
      onValue={props.onChange}
      className="text-center font-mono text-xl tracking-[0.5em]"
    />
  );
}

function minutesLabel(minutes: number, texts: UiTexts): string {
  return `${minutes} ${minutes === 1 ? texts.minuteSingular : texts.minutesPlural}`;
}

/** The auto-lock delay choice of both faces. */
function IdleChoice(props: FaceProps & { label: (minutes: number) => string }) {
  return (
    <Select
      aria-label={props.texts.autoLockIdleLabel}
      value={props.idleMinutes}
      onChange={(event) => props.onChangeIdleMinutes(Number(event.target.value) as IdleMinutes)}
    >
      {idleMinuteChoices.map((minutes) => (
        <option key={minutes} value={minutes}>
          {props.label(minutes)}
        </option>
      ))}
    </Select>
  );
}

function PinSetupFace(props: FaceProps) {
  const { texts, gate, change, services, onPinConfigured } = props;
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    change({ error: "" });
    const checked = checkNewPin(gate.pin, gate.confirm, texts);
    if ("error" in checked) return change({ error: checked.error });
    change({ busy: true });
    try {
      await services.setVaultPin(checked.pin);
      change({ pin: "", confirm: "", busy: false });
      onPinConfigured();
    } catch (error) {
      change({ error: hostErrorText(error, texts.pinDigitsError), busy: false });
    }
  };
  return (
    <FullWindow>
      <Card className="p-7">
        <div className="mb-5 flex flex-col items-center text-center">
          <div className="mb-3 flex h-14 w-14 items-center justify-center rounded-2xl bg-emerald-500/10 ring-1 ring-emerald-400/30">
            <ShieldCheck className="h-7 w-7 text-emerald-300" aria-hidden="true" />
          </div>
          <h1 className="text-lg font-bold text-slate-50">{texts.endpointProtectionTitle}</h1>
          <p className="mt-1 text-xs font-semibold tracking-[0.18em] text-emerald-300/80 uppercase">
            {texts.endpointProtectionSub}
          </p>
          <p className="mt-3 text-sm leading-relaxed text-slate-400">{texts.endpointProtectionDesc}</p>
        </div>
        <form onSubmit={submit} className="space-y-4">
          <Notice tone="error" text={gate.error} testId="gate-error" />
          <div className="space-y-1.5">
            <label htmlFor="new-pin" className="text-xs font-semibold text-slate-300">
              {texts.newPinLabel}
            </label>
            <PinField id="new-pin" autoFocus value={gate.pin} onChange={(pin) => change({ pin })} />
          </div>
          <div className="space-y-1.5">
            <label htmlFor="confirm-pin" className="text-xs font-semibold text-slate-300">
              {texts.confirmPinLabel}
            </label>
            <PinField id="confirm-pin" value={gate.confirm} onChange={(confirm) => change({ confirm })} />
          </div>
          <div className="flex items-center justify-between gap-3 rounded-xl border border-slate-800 bg-kv-panel-2 px-3 py-2.5">
            <span className="flex items-center gap-2 text-xs text-slate-300">
              <Timer className="h-4 w-4 text-sky-400" aria-hidden="true" />
              {texts.autoLockIdleLabel}
            </span>
            <IdleChoice {...props} label={(minutes) => minutesLabel(minutes, texts)} />
          </div>
          <Button type="submit" disabled={gate.busy || gate.pin.length < 6} className="w-full">
            {gate.busy && <Spinner />}
            {gate.busy ? texts.encryptingPinBtn : texts.enableProtectionBtn}
          </Button>
        </form>
      </Card>
    </FullWindow>
  );
}

function LockFace(props: FaceProps) {
  const { texts, gate, change, services, onUnlocked, onForceLogout, nodeName, userEmail } = props;

  const unlockWithBiometrics = async () => {
    change({ error: "", busy: true });
    let passed: boolean;
    try {
      passed = await services.authenticateBiometric(texts.biometricPrompt);
    } catch {
      // answered after the session ended: nothing to unlock
      return;
    }
    if (passed) {
      change({ pin: "", busy: false });
      onUnlocked();
    } else {
      change({ error: texts.biometricFailedError, busy: false });
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const pin = gate.pin.trim();
    if (!pin) return;
    change({ error: "", busy: true });
    try {
      const verdict = pinVerdict(await services.verifyVaultPin(pin), texts);
      if (verdict.kind === "unlocked") {
        change({ pin: "", busy: false });
        onUnlocked();
      } else if (verdict.kind === "wiped") {
        change({ busy: false });
        services.alert(texts.pinWipedAlert);
        onForceLogout();
      } else {
        change({ remaining: verdict.remaining, pin: "", error: verdict.error, busy: false });
      }
    } catch (error) {
      change({ error: hostErrorText(error, texts.pinInvalidError), busy: false });
    }
  };

  return (
    <FullWindow>
      <Card className="overflow-hidden">
        <header className="flex items-start gap-3 border-b border-slate-800/80 bg-kv-panel-2 px-6 py-5">
          <div className="flex h-11 w-11 shrink-0 items-center justify-center rounded-xl bg-sky-500/10 ring-1 ring-sky-400/30">
            <Lock className="h-5 w-5 text-sky-300" aria-hidden="true" />
          </div>
          <div className="min-w-0 flex-1">
            <h1 className="text-base font-bold text-slate-50">{texts.vaultLockedTitle}</h1>
            <p className="mt-0.5 truncate text-xs text-slate-400">
              {nodeName ? `${nodeName} · ${userEmail}` : userEmail}
            </p>
          </div>
          <IconButton
            label={texts.logout}
            icon={<LogOut className="h-4 w-4" aria-hidden="true" />}
            onClick={onForceLogout}
          />
        </header>
        <div className="space-y-4 px-6 py-5">
          <Notice tone="info" text={texts.vaultLockedDesc} />
          <Notice tone="error" text={gate.error} testId="gate-error" />
          {gate.biometrics && (
            <Button
              tone="secondary"
              disabled={gate.busy}
              onClick={() => void unlockWithBiometrics()}
              className="w-full"
            >
              <Fingerprint className="h-4 w-4 text-emerald-300" aria-hidden="true" />
              {gate.busy ? texts.verifyingBioBtn : texts.unlockBioBtn}
            </Button>
          )}
          <form onSubmit={submit} className="space-y-3">
            <div className="flex items-center justify-between text-xs">
              <label htmlFor="unlock-pin" className="font-semibold text-slate-300">
                {texts.endpointPinLabel}
              </label>
              <span className="text-slate-400" data-testid="remaining-attempts">
                {texts.remainingAttemptsLabel} {gate.remaining}/5
              </span>
            </div>
            <PinField id="unlock-pin" autoFocus value={gate.pin} onChange={(pin) => change({ pin })} />
            <Button type="submit" disabled={gate.busy || gate.pin.length < 6} className="w-full">
              {gate.busy && <Spinner />}
              {texts.unlockWithPinBtn}
            </Button>
          </form>
        </div>
        <footer className="flex flex-wrap items-center justify-between gap-2 border-t border-slate-800/80 bg-kv-panel-2 px-6 py-3">
          <span className="text-[11px] text-slate-500">{texts.quickLockHint}</span>
          <IdleChoice {...props} label={(minutes) => `Timer: ${minutes} min`} />
        </footer>
      </Card>
    </FullWindow>
  );
}
