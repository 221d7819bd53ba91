import { cryptoVault } from "../crypto";
import type { SignerKeys } from "../crypto/signatureChecks";
import type { Ticket } from "../foundation/generations";
import { answerCall, type CallSession, type CallStart, hangUpCall, syncCall } from "../requests/calls";
import type { CallFrameCrypto, ExchangeDependencies } from "./callExchange";
import type { PlaybackContext } from "./callPlayback";
import type { ToneContext } from "./ringTones";
import { nativeVoiceHost, type VoiceHost } from "./voiceHost";

/** What the call overlay reaches outside itself; the page wires the real modules. */
export interface CallServices {
  host: VoiceHost;
  crypto: CallFrameCrypto;
  releaseKey(sessionKey: Uint8Array): void;
  answer(ticket: Ticket, call: CallSession, nodeId: string, signers: SignerKeys): Promise<CallStart>;
  hangUp(ticket: Ticket, callId: string, nodeId: string): Promise<unknown>;
  sync: ExchangeDependencies["sync"];
  createAudioContext(): PlaybackContext & ToneContext;
}

export const realCallServices: CallServices = {
  host: nativeVoiceHost,
  crypto: {
    derive: (call, nodeId, signers) =>
      cryptoVault.deriveVoiceCallSessionKey(call as Record<string, unknown>, nodeId, signers),
    encrypt: (sessionKey, pcm) => cryptoVault.encryptVoiceCallFrame(sessionKey, pcm),
    decrypt: (sessionKey, nonce, ciphertext) => cryptoVault.decryptVoiceCallFrame(sessionKey, nonce, ciphertext),
  },
  releaseKey: (sessionKey) => cryptoVault.releaseCallKey(sessionKey),
  answer: answerCall,
  hangUp: (ticket, callId, nodeId) => hangUpCall(ticket, callId, nodeId),
  sync: syncCall,
  createAudioContext: () => new AudioContext() as unknown as PlaybackContext & ToneContext,
};
