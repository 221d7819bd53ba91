import { Lock, Mic, MicOff, Phone, PhoneOff, PhoneIncoming, ShieldCheck, Volume2, VolumeX } from "lucide-react";
import { type ReactNode, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { SignerKeys } from "../crypto/signatureChecks";
import { generations, isSuperseded } from "../foundation/generations";
import type { CallSession } from "../requests/calls";
import { currentTexts } from "../shared/texts";
import { cx } from "../shared/ui";
import { routeOutput, startCallExchange } from "./callExchange";
import { type OutputDevice, holdScreenAwake, watchOutputDevices } from "./callDevices";
import type { PlaybackContext } from "./callPlayback";
import { realCallServices, type CallServices } from "./callServices";
import { answerSigners } from "./callSigners";
import { callStage, callSubtitle, callTitle, statusLine } from "./callView";
import { startRingTones } from "./ringTones";
import { createSessionKeyHolder } from "./sessionKeyHolder";

export interface VoiceCallOverlayProps {
  call: CallSession;
  myNodeId: string;
  /** The registered keys the call's caller and callee are checked against; the latest is used. */
  signers: SignerKeys;
  /** Reads the lists behind `signers` again, for an answer whose caller they do not hold yet. */
  rereadSigners: () => Promise<SignerKeys>;
  /** The call this node answered here, if any; see `callStage`. */
  joinedCallId: string | null;
  /** The record the answer returned: this node has joined that call. */
  onCallUpdated: (call: CallSession) => void;
  onCallEnded: () => void;
  services?: CallServices;
}

const initialFingerprint = "ML-KEM-768...";

function pageVisibleListener(listener: () => void): () => void {
  const onChange = () => {
    if (document.visibilityState === "visible") listener();
  };
  document.addEventListener("visibilitychange", onChange);
  return () => document.removeEventListener("visibilitychange", onChange);
}

const actionTones = {
  end: "bg-red-500/90 font-semibold text-white hover:bg-red-500",
  answer: "bg-emerald-500/90 font-semibold text-white hover:bg-emerald-500",
  on: "border border-amber-500/50 text-amber-300",
  off: "border border-slate-700 text-slate-200",
} as const;

function CallAction({
  testId,
  tone,
  disabled,
  onClick,
  children,
}: {
  testId: string;
  tone: keyof typeof actionTones;
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      data-testid={testId}
      disabled={disabled}
      onClick={onClick}
      className={cx(
        "inline-flex items-center gap-2 rounded-xl px-4 py-2.5 text-sm disabled:opacity-50",
        actionTones[tone],
      )}
    >
      {children}
    </button>
  );
}

/** The full-window dialog of one voice call: ring, answer or decline, and the encrypted audio while active. */
export function VoiceCallOverlay({
  call,
  myNodeId,
  signers,
  rereadSigners,
  joinedCallId,
  onCallUpdated,
  onCallEnded,
  services = realCallServices,
}: VoiceCallOverlayProps) {
  const texts = currentTexts();
  const [muted, setMuted] = useState(false);
  const [speakerMuted, setSpeakerMuted] = useState(false);
  const [outputDevices, setOutputDevices] = useState<OutputDevice[]>([]);
  const [outputDeviceId, setOutputDeviceId] = useState("default");
  const [callSeconds, setCallSeconds] = useState(0);
  const [callFingerprint, setCallFingerprint] = useState(initialFingerprint);
  const [localLevel, setLocalLevel] = useState(0.15);
  const [peerLevel, setPeerLevel] = useState(0.15);
  const [answering, setAnswering] = useState(false);
  const [ending, setEnding] = useState(false);
  const [sessionKey] = useState(() => createSessionKeyHolder(services.releaseKey));
  const mirrors = useRef({ muted: false, speakerMuted: false, outputDeviceId: "default", mounted: true });
  const playbackContext = useRef<PlaybackContext | null>(null);
  const stopExchange = useRef<(() => void) | null>(null);
  const stage = callStage(call, myNodeId, joinedCallId);
  const latestSigners = useRef(signers);
  useLayoutEffect(() => {
    latestSigners.current = signers;
  });

  useEffect(() => {
    mirrors.current.muted = muted;
    mirrors.current.speakerMuted = speakerMuted;
    mirrors.current.outputDeviceId = outputDeviceId;
  }, [muted, speakerMuted, outputDeviceId]);

  useEffect(() => {
    const flags = mirrors.current;
    flags.mounted = true;
    return () => {
      flags.mounted = false;
      sessionKey.wipe();
    };
  }, [sessionKey]);

  useEffect(
    () => holdScreenAwake((navigator as { wakeLock?: Parameters<typeof holdScreenAwake>[0] }).wakeLock),
    [call.id],
  );

  useEffect(
    () => watchOutputDevices(navigator.mediaDevices, () => currentTexts().audioOutputLabel, setOutputDevices),
    [],
  );

  useEffect(() => {
    let current = true;
    services.crypto.derive(call, myNodeId, latestSigners.current).then(
      (derived) => {
        if (!current || sessionKey.get()) {
          services.releaseKey(derived.sessionKey);
          return;
        }
        sessionKey.set(derived.sessionKey);
        setCallFingerprint(derived.fingerprint);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
    // The key belongs to the call and this node; later copies of the same call record keep it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [call.id, myNodeId, services, sessionKey]);

  useEffect(() => {
    if (stage === "active") return undefined;
    return startRingTones(services.createAudioContext, stage === "incoming", () => mirrors.current.speakerMuted);
  }, [call.id, stage, services]);

  // The microphone and the frames only for a call this node placed or answered, never on the service's word alone.
  useEffect(() => {
    if (stage !== "active") return undefined;
    const stop = startCallExchange({
      call,
      myNodeId,
      signers: () => latestSigners.current,
      host: services.host,
      crypto: services.crypto,
      sync: services.sync,
      sessionKey,
      createContext: () => {
        const context = services.createAudioContext();
        playbackContext.current = context;
        return context;
      },
      outputDeviceId: () => mirrors.current.outputDeviceId,
      muted: () => mirrors.current.muted,
      speakerMuted: () => mirrors.current.speakerMuted,
      onCallSeconds: setCallSeconds,
      onFingerprint: setCallFingerprint,
      onLocalLevel: setLocalLevel,
      onPeerLevel: setPeerLevel,
      onEnded: onCallEnded,
      onPageVisible: pageVisibleListener,
    });
    stopExchange.current = stop;
    return () => {
      stop();
      stopExchange.current = null;
      playbackContext.current = null;
    };
    // One exchange per call, stage and node; a fresh copy of the same record does not restart it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [call.id, stage, myNodeId, services, sessionKey]);

  function chooseOutput(deviceId: string) {
    setOutputDeviceId(deviceId);
    if (playbackContext.current) routeOutput(playbackContext.current, deviceId);
  }

  async function answer() {
    if (answering) return;
    setAnswering(true);
    const ticket = generations.ticket();
    try {
      const answeredWith = await ticket.keep(answerSigners(call, latestSigners.current, rereadSigners));
      const started = await services.answer(ticket, call, myNodeId, answeredWith);
      if (!mirrors.current.mounted || (started.call as CallSession | undefined)?.id !== call.id) {
        services.releaseKey(started.sessionKey);
        // An answer without this call's record joins nothing: leave it as a decline would.
        if (mirrors.current.mounted) await hangUp();
        return;
      }
      sessionKey.set(started.sessionKey);
      setCallFingerprint(started.fingerprint);
      onCallUpdated(started.call);
    } catch (error) {
      // an answer a lock or a session end overtook ends with the call they hung up
      if (mirrors.current.mounted && !isSuperseded(error)) onCallEnded();
    } finally {
      if (mirrors.current.mounted) setAnswering(false);
    }
  }

  async function hangUp() {
    if (ending) return;
    setEnding(true);
    stopExchange.current?.();
    services.host.cancel().catch(() => undefined);
    sessionKey.wipe();
    await services.hangUp(generations.ticket(), call.id, myNodeId).catch(() => undefined);
    onCallEnded();
  }

  const ringing = stage !== "active";
  const active = stage === "active";
  const outputChoice = typeof AudioContext !== "undefined" && "setSinkId" in AudioContext.prototype;
  const subtitle = callSubtitle(call, myNodeId, texts);
  const meterPercent = (level: number) => `${Math.round(level * 100)}%`;
  return (
    <div
      data-testid="call-overlay"
      role="dialog"
      aria-modal="true"
      className="fixed inset-0 z-50 flex items-center justify-center bg-slate-950/85 backdrop-blur-sm"
    >
      <div className="flex w-[420px] flex-col items-center gap-4 rounded-3xl border border-slate-700/70 bg-slate-900/95 p-8 text-center shadow-2xl">
        <div className="relative flex h-24 w-24 items-center justify-center">
          <span
            className="absolute inset-0 rounded-full border-2 border-emerald-400/50"
            style={{ transform: `scale(${1 + Math.max(localLevel, peerLevel) * 0.35})` }}
          />
          <span className="flex h-20 w-20 items-center justify-center rounded-full bg-emerald-500/20 text-emerald-300">
            {ringing ? <PhoneIncoming size={34} className="animate-bounce" /> : <Phone size={34} />}
          </span>
        </div>
        <span className="inline-flex items-center gap-1.5 rounded-full bg-emerald-500/10 px-3 py-1 text-[11px] font-semibold text-emerald-300">
          <ShieldCheck size={12} />
          {texts.callBadge}
        </span>
        <h2 data-testid="call-title" className="text-xl font-semibold text-slate-100">
          {callTitle(call, myNodeId, texts)}
        </h2>
        {subtitle && <p className="text-sm text-slate-400">{subtitle}</p>}
        <p data-testid="call-status" className="text-sm text-sky-300">
          {statusLine(stage, callSeconds, texts)}
        </p>
        <div className="w-full rounded-xl border border-slate-700/70 bg-slate-950/60 p-3">
          <p className="flex items-center justify-center gap-1.5 text-[11px] text-slate-400">
            <Lock size={12} />
            {texts.sasLabel}
          </p>
          <p data-testid="call-fingerprint" className="mt-1 font-mono text-sm text-slate-100">
            {callFingerprint}
          </p>
        </div>
        {active && (
          <div className="flex w-full flex-col gap-2 text-left text-xs text-slate-400">
            {[
              [`${texts.youSender}:`, localLevel],
              ["Peer:", peerLevel],
            ].map(([label, level]) => (
              <div key={String(label)} className="flex items-center gap-2">
                <span className="w-12">{label}</span>
                <span className="h-1.5 flex-1 overflow-hidden rounded-full bg-slate-800">
                  <span
                    className="block h-full rounded-full bg-emerald-400"
                    style={{ width: meterPercent(Number(level)) }}
                  />
                </span>
              </div>
            ))}
          </div>
        )}
        {active && outputChoice && outputDevices.length > 1 && (
          <label className="flex w-full items-center gap-2 text-xs text-slate-400">
            {texts.audioOutputLabel}
            <select
              value={outputDeviceId}
              onChange={(event) => chooseOutput(event.target.value)}
              className="flex-1 rounded-lg border border-slate-700 bg-slate-900 px-2 py-1 text-slate-200"
            >
              <option value="default">{texts.defaultAudioOutput}</option>
              {outputDevices.map((device) => (
                <option key={device.deviceId} value={device.deviceId}>
                  {device.label}
                </option>
              ))}
            </select>
          </label>
        )}
        <div className="mt-2 flex flex-wrap items-center justify-center gap-3">
          {stage === "incoming" ? (
            <>
              <CallAction testId="call-decline" tone="end" disabled={ending} onClick={() => void hangUp()}>
                <PhoneOff size={16} />
                {texts.declineCallBtn}
              </CallAction>
              <CallAction testId="call-answer" tone="answer" disabled={answering} onClick={() => void answer()}>
                <Phone size={16} />
                {answering ? texts.connectingCallBtn : texts.answerCallBtn}
              </CallAction>
            </>
          ) : (
            <>
              {active && (
                <>
                  <CallAction testId="call-mute" tone={muted ? "on" : "off"} onClick={() => setMuted((v) => !v)}>
                    {muted ? <MicOff size={16} /> : <Mic size={16} />}
                    {muted ? texts.mutedActiveBtn : texts.muteBtn}
                  </CallAction>
                  <CallAction
                    testId="call-speaker"
                    tone={speakerMuted ? "on" : "off"}
                    onClick={() => setSpeakerMuted((v) => !v)}
                  >
                    {speakerMuted ? <VolumeX size={16} /> : <Volume2 size={16} />}
                    {speakerMuted ? texts.speakerMutedBtn : texts.speakerOnBtn}
                  </CallAction>
                </>
              )}
              <CallAction testId="call-end" tone="end" disabled={ending} onClick={() => void hangUp()}>
                <PhoneOff size={16} />
                {texts.endCallBtn}
              </CallAction>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
