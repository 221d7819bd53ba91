/** The call this node holds, as the core service reports it; only the members the page reads are named. */
export interface CallSession {
  id: string;
  status?: string;
  answer_signature?: string | null;
  [member: string]: unknown;
}

/** The call slice of the root state. */
export interface CallState {
  activeCall: CallSession | null;
  /** The call this node answered itself; with the calls it placed, the only ones it sends audio in. */
  joinedCallId: string | null;
  /** The latest calls that ended for this node; the service's copies of them never come back as held calls. */
  leftCallIds: readonly string[];
  startingCall: boolean;
}

export const initialCallState: CallState = {
  activeCall: null,
  joinedCallId: null,
  leftCallIds: [],
  startingCall: false,
};

/**
 * What a lock or a session end empties of the call slice. The calls that ended stay listed, so the service's copies of
 * them never come back as held calls.
 */
export function callWipe() {
  return { activeCall: null, joinedCallId: null, startingCall: false } satisfies Partial<CallState>;
}
