// Stand-ins for the web view's storage and the desktop shell's host object,
// so the bridge runs under Node.
import "fake-indexeddb/auto";
import { vi } from "vitest";
import type { HostObject } from "../hostObject";

export class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
  }
}

export interface FakeShell {
  host: HostObject;
  // The native secure store's map.
  store: Map<string, string>;
  // Commands that answer with their error text instead of a reply.
  failing: Map<string, string>;
  replies: Map<string, unknown>;
  calls: { name: string; args: unknown }[];
}

export function fakeShell(): FakeShell {
  const store = new Map<string, string>();
  const failing = new Map<string, string>();
  const replies = new Map<string, unknown>();
  const calls: { name: string; args: unknown }[] = [];
  const invoke = async (name: string, args: unknown = {}) => {
    calls.push({ name, args });
    const error = failing.get(name);
    if (error !== undefined) throw error;
    const { key, value } = args as { key: string; value: string };
    switch (name) {
      case "secure_store_set":
        store.set(key, value);
        return null;
      case "secure_store_get":
        return store.get(key) ?? null;
      case "secure_store_delete":
        store.delete(key);
        return null;
      default:
        return replies.get(name) ?? null;
    }
  };
  const host: HostObject = { invoke, listen: async () => () => {} };
  return { host, store, failing, replies, calls };
}

export interface FakeWindow {
  __KESTRAVALE__?: HostObject;
  open: ReturnType<typeof vi.fn>;
}

// A plain browser page, or the desktop shell's page when a shell is given.
export function installWebView(shell?: FakeShell): { storage: MemoryStorage; window: FakeWindow } {
  const storage = new MemoryStorage();
  const win: FakeWindow = { open: vi.fn() };
  if (shell) win.__KESTRAVALE__ = shell.host;
  vi.stubGlobal("localStorage", storage);
  vi.stubGlobal("window", win);
  return { storage, window: win };
}
