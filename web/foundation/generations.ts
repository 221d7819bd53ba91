// A lock and every end of a session start a new generation. Work that began in an earlier one
// may still finish afterwards (an answer, a decryption, a worker job): it must then wipe what it
// obtained and change nothing. Work takes its ticket once, when the user acts or a poll ticks, and
// hands it to every request it makes (the HTTP client refuses a request of an ended generation
// before it is sent) and passes each other await through it; prompts go through `userAnswer`. Both
// reject as `Superseded`, which no caller turns into an ordinary value (`otherwise`).

/** What a ticket throws once its generation has ended; callers drop it silently. */
export class Superseded extends Error {
  constructor() {
    super("Superseded by a lock or the end of the session");
    this.name = "Superseded";
  }
}

export const isSuperseded = (error: unknown): error is Superseded => error instanceof Superseded;

/**
 * Awaits `work`; a failure answers `fallback` (a value, or made from the error), except `Superseded`, which goes on
 * to the caller: work a lock or a session end overtook is never taken for work that merely failed.
 */
export async function otherwise<T, F>(work: Promise<T>, fallback: (error: unknown) => F): Promise<T | F> {
  try {
    return await work;
  } catch (error) {
    if (isSuperseded(error)) throw error;
    return fallback(error);
  }
}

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

// A class, not an object literal: the HTTP client's configuration copies plain objects, and a copy would freeze
// `current` at the moment it was made.
class GenerationTicket implements Ticket {
  constructor(
    private readonly sequence: Generations,
    private readonly number: number,
    readonly signal: AbortSignal,
  ) {}

  get current(): boolean {
    return this.sequence.current === this.number;
  }

  async keep<T>(work: Promise<T>, discard?: (value: T) => void): Promise<T> {
    let value: T;
    try {
      value = await work;
    } catch (error) {
      throw this.current ? error : new Superseded();
    }
    if (!this.current) {
      try {
        discard?.(value);
      } catch {
        // the stale result is dropped all the same
      }
      throw new Superseded();
    }
    return value;
  }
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
    return new GenerationTicket(this, this.number, this.controller.signal);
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
