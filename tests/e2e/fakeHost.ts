/**
 * A page-side stand-in for the desktop host's object, for the browser tests: the secure store and the PIN commands
 * with the host's attempt counting and wipe, kept in the page's storage so a reload finds them again. Tests raise host
 * events through `window.__kvEmitHostEvent` and read the desktop notifications the page sent in
 * `window.__kvNotifications`. Its microphone hears a 660 Hz tone.
 */
export function installFakeHost(): void {
  const stateKey = "__kv_fake_host";
  type HostState = { store: Record<string, string>; pin: string | null; failed: number };
  const load = (): HostState => JSON.parse(localStorage.getItem(stateKey) ?? '{"store":{},"pin":null,"failed":0}');
  const save = (state: HostState) => localStorage.setItem(stateKey, JSON.stringify(state));
  const notifications: { title: string; body: string }[] = [];
  // The microphone of a browser node: 240 ms of a 660 Hz tone at 8000 Hz per pull, as 16-bit little-endian PCM.
  let phase = 0;
  const toneChunk = () => {
    const bytes = new Uint8Array(1920 * 2);
    const view = new DataView(bytes.buffer);
    for (let i = 0; i < 1920; i += 1, phase += 1) {
      view.setInt16(i * 2, Math.round(8000 * Math.sin((2 * Math.PI * 660 * phase) / 8000)), true);
    }
    return { pcm_base64: btoa(String.fromCharCode(...bytes)), rms_level: 0.17 };
  };
  const listeners = new Map<string, Set<(event: { event: string; payload: unknown }) => void>>();
  const commands: Record<string, (args: Record<string, string>) => unknown> = {
    secure_store_get: ({ key }) => load().store[key] ?? null,
    secure_store_set: ({ key, value }) => {
      const state = load();
      state.store[key] = value;
      save(state);
      return null;
    },
    secure_store_delete: ({ key }) => {
      const state = load();
      delete state.store[key];
      save(state);
      return null;
    },
    vault_pin_status: () => {
      const state = load();
      return { has_pin: state.pin !== null, biometric_available: false, failed_attempts: state.failed };
    },
    vault_pin_set: ({ pin }) => {
      if (!/^\d{6,}$/.test(pin.trim())) throw "Il PIN deve contenere almeno 6 cifre numeriche.";
      const state = load();
      state.pin = pin.trim();
      state.failed = 0;
      save(state);
      return null;
    },
    vault_pin_verify: ({ pin }) => {
      const state = load();
      if (state.pin === null) throw "PIN non configurato.";
      if (pin.trim() === state.pin) {
        state.failed = 0;
        save(state);
        return { valid: true, remaining_attempts: 5, wiped: false };
      }
      state.failed += 1;
      if (state.failed >= 5) {
        delete state.store.session;
        delete state.store.credentials;
        state.failed = 0;
        save(state);
        return { valid: false, remaining_attempts: 0, wiped: true };
      }
      save(state);
      return { valid: false, remaining_attempts: 5 - state.failed, wiped: false };
    },
    biometric_authenticate: () => false,
    voice_record_start: () => null,
    voice_record_cancel: () => null,
    exports_cancel: () => null,
    voice_call_pull_chunk: () => toneChunk(),
    send_native_notification: ({ title, body }) => {
      notifications.push({ title, body });
      return null;
    },
  };
  const host = {
    invoke(name: string, args: Record<string, string> = {}) {
      const command = commands[name];
      if (!command) return Promise.reject(`Comando sconosciuto: ${name}`);
      try {
        return Promise.resolve(command(args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event: string, handler: (event: { event: string; payload: unknown }) => void) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return Promise.resolve(() => void set.delete(handler));
    },
  };
  Object.assign(window, {
    __KESTRAVALE__: host,
    __kvNotifications: notifications,
    __kvEmitHostEvent: (event: string, payload: unknown) => {
      for (const handler of listeners.get(event) ?? []) handler({ event, payload });
    },
  });
}
