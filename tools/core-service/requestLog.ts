// The recent requests, for tests and for a look at what a client sent. It
// keeps a fixed number of entries; bodies and bearer tokens only when the
// service was started for tests that read them.
export interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  bearer?: string | null;
  body?: unknown;
  status: number;
  at: string;
}

export interface RequestLogOptions {
  limit?: number;
  detail?: boolean;
}

export const defaultRequestLogLimit = 1000;

export class RequestLog {
  readonly limit: number;
  readonly detail: boolean;
  private entries: LoggedRequest[] = [];

  constructor(options: RequestLogOptions = {}) {
    this.limit = Math.max(1, options.limit ?? defaultRequestLogLimit);
    this.detail = options.detail ?? false;
  }

  add(entry: LoggedRequest): void {
    const kept = this.detail ? entry : { ...entry, bearer: undefined, body: undefined };
    this.entries.push(kept);
    if (this.entries.length > this.limit) this.entries.shift();
  }

  list(): LoggedRequest[] {
    return [...this.entries];
  }

  clear(): void {
    this.entries = [];
  }
}
