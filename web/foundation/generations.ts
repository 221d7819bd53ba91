// A lock and every end of a session start a new generation. Work that began in an earlier one
// may still finish afterwards (an answer, a decryption, a worker job): it must then wipe what it
// obtained and change nothing. Requests to the core service carry the running generation's signal
// (the HTTP client sets it) and prompts go through `userAnswer`, so both reject as `Superseded`;
// work with further steps takes a ticket when it starts and passes each await through it.

/** What a ticket throws once its generation has ended; callers drop it silently. */
export class Superseded extends Error {
  constructor() {
    super("Superseded by a lock or the end of the session");
    this.name = "Superseded";
  }
}

export const isSuperseded = (error: unknown): error is Superseded => error instanceof Superseded;

/** The generation a piece of work started in. */
export interface Ticket {
  /** Aborted when the generation ends, so requests and jobs of this work stop. */
  readonly signal: AbortSignal;
  /** True while no lock or session end came since the ticket was taken. */
  readonly current: boolean;
  /**
   * Waits for `work`. When the generation ended meanwhile, hands what it obtained to `discard`
   * (which wipes it) and throws `Superseded`; a failure then becomes `Superseded` too, so the
   * user never sees an error of work they have locked away.
   */
  keep<T>(work: Promise<T>, discard?: (value: T) => void): Promise<T>;
}

export class Generations {
  private number = 0;
  private controller = new AbortController();
  private readonly listeners = new Set<() => void>();

  /** The number of the running generation. */
  get current(): number {
    return this.number;
  }

  /** Aborted when the running generation ends. */
  get signal(): AbortSignal {
    return this.controller.signal;
  }

  ticket(): Ticket {
    const number = this.number;
    const { signal } = this.controller;
    const isCurrent = () => this.number === number;
    return {
      signal,
      get current() {
        return isCurrent();
      },
      async keep<T>(work: Promise<T>, discard?: (value: T) => void): Promise<T> {
        let value: T;
        try {
          value = await work;
        } catch (error) {
          throw isCurrent() ? error : new Superseded();
        }
        if (!isCurrent()) {
          try {
            discard?.(value);
          } catch {
            // the stale result is dropped all the same
          }
          throw new Superseded();
        }
        return value;
      },
    };
  }

  /** Ends the running generation: its tickets turn stale, its signal aborts, the listeners wipe. */
  advance(): void {
    this.number += 1;
    const ended = this.controller;
    this.controller = new AbortController();
    ended.abort(new Superseded());
    for (const listener of this.listeners) listener();
  }

  /** Runs `listener` at every new generation (the memory registry, the file port); returns its removal. */
  onAdvance(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

/** The page's one sequence of generations. */
export const generations = new Generations();

/**
 * Waits for a host command that waits on the user (a prompt, a PIN entry, a save dialog): an answer given after a
 * new generation began is dropped as `Superseded`, so nothing acts on it.
 */
export function userAnswer<T>(command: Promise<T>, sequence: Generations = generations): Promise<T> {
  return sequence.ticket().keep(command);
}
