// Reading a named member of the core service's answers, before it is typed.

export type Answer = Record<string, unknown>;

export function member<T>(data: unknown, name: string): T | undefined {
  if (!data || typeof data !== "object") return undefined;
  return (data as Answer)[name] as T | undefined;
}
