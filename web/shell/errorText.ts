function shown(value: unknown): string | undefined {
  if (value === undefined || value === null || value === "") return undefined;
  return typeof value === "string" ? value : JSON.stringify(value);
}

function bodyOf(error: unknown): { detail?: unknown; message?: unknown } | undefined {
  const data = (error as { response?: { data?: unknown } } | null)?.response?.data;
  return data && typeof data === "object" ? data : undefined;
}

function ownMessage(error: unknown): string | undefined {
  return error instanceof Error ? shown(error.message) : undefined;
}

/** A failed request as a screen shows it: `detail`, else `message`, else the error's own message, else the fallback. */
export function requestErrorText(error: unknown, fallback: string): string {
  const body = bodyOf(error);
  return shown(body?.detail) ?? shown(body?.message) ?? ownMessage(error) ?? fallback;
}

/** For the screens that show only the body's `detail` before their fixed text. */
export function detailErrorText(error: unknown, fallback: string): string {
  return shown(bodyOf(error)?.detail) ?? fallback;
}

/** For work done in the page: the error's own message, else the fallback; a body or a thrown text is not shown. */
export function ownErrorText(error: unknown, fallback: string): string {
  return ownMessage(error) ?? fallback;
}

/** A failed host command: its error text as the host wrote it, else the error's message, else the fallback. */
export function hostErrorText(error: unknown, fallback: string): string {
  return typeof error === "string" && error !== "" ? error : (ownMessage(error) ?? fallback);
}

/** For the chat's sends: the body's `detail`, else the error's own message, else the fallback. */
export function detailOrOwnErrorText(error: unknown, fallback: string): string {
  return shown(bodyOf(error)?.detail) ?? ownMessage(error) ?? fallback;
}

/** For call starts: the body's `message`, else the error's own message, else the fallback. */
export function messageOrOwnErrorText(error: unknown, fallback: string): string {
  return shown(bodyOf(error)?.message) ?? ownMessage(error) ?? fallback;
}
