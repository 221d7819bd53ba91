// Reading named members of the core service's answers: a missing list is an
// empty list.

export type Answer = Record<string, unknown>;

export function member<T>(data: unknown, name: string): T | undefined {
  if (!data || typeof data !== "object") return undefined;
  return (data as Answer)[name] as T | undefined;
}

export function listMember<T>(data: unknown, name: string): T[] {
  const value = member<unknown>(data, name);
  return Array.isArray(value) ? (value as T[]) : [];
}
