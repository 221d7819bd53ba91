// The page-side object the desktop shell injects into the top frame: commands
// go to the native router through it, host events come back through it.

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface HostObject {
  invoke(name: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __KESTRAVALE__?: HostObject;
  }
}

function hostObject(): HostObject | undefined {
  return typeof window === "undefined" ? undefined : window.__KESTRAVALE__;
}

export function isDesktopShell(): boolean {
  return hostObject() !== undefined;
}

// Resolves with the command's reply value; rejects with the bare error text.
export function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const host = hostObject();
  if (!host) return Promise.reject("Kestravale desktop shell not available");
  return host.invoke(name, args) as Promise<T>;
}
