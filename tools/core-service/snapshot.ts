// The service's state in a file, so that accounts, nodes, messages and
// documents survive a restart of `make run`. One JSON line per record keeps
// a large document from having to fit into one text with everything else;
// the file is written beside itself and renamed into place, owner-only, so a
// crash during a write leaves the previous snapshot whole. Calls, sign-in
// challenges and the request log are not kept: they mean nothing after a
// restart.
import { createReadStream } from "node:fs";
import { mkdir, open, readdir, rename, rm, stat } from "node:fs/promises";
import { basename, dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { recordsOf } from "./records";
import type { ServiceState } from "./state";

const formatLine = JSON.stringify({ format: "kestravale-core-service-snapshot", version: 1 });
const writeDelayMs = 500;

type Collection = Map<string, unknown>;

function collections(state: ServiceState): Record<string, Collection> {
  const records = recordsOf(state);
  return {
    users: state.users,
    tokens: state.tokens,
    enrollTokens: state.enrollTokens,
    nodes: records.nodes,
    friendships: records.friendships,
    messages: records.messages,
    groups: records.groups,
    groupMessages: records.groupMessages,
    documents: records.documents,
    folders: records.folders,
    companies: records.companies,
    quorum: records.quorum,
  } as Record<string, Collection>;
}

// Bytes, maps and sets written in a tagged form JSON can carry.
function encode(this: unknown, key: string, value: unknown): unknown {
  const raw = (this as Record<string, unknown>)[key];
  if (raw instanceof Uint8Array) return { $bytes: Buffer.from(raw).toString("base64") };
  if (raw instanceof Map) return { $map: [...raw] };
  if (raw instanceof Set) return { $set: [...raw] };
  return value;
}

function decode(_key: string, value: unknown): unknown {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return value;
  const tagged = value as { $bytes?: unknown; $map?: unknown; $set?: unknown };
  if (typeof tagged.$bytes === "string") return Buffer.from(tagged.$bytes, "base64");
  if (Array.isArray(tagged.$map)) return new Map(tagged.$map as [unknown, unknown][]);
  if (Array.isArray(tagged.$set)) return new Set(tagged.$set);
  return value;
}

function* snapshotLines(state: ServiceState): Generator<string> {
  const records = recordsOf(state);
  yield formatLine;
  const now = Date.now();
  for (const [name, collection] of Object.entries(collections(state))) {
    for (const [id, entry] of collection) {
      const expiry = (entry as { expiresAt?: unknown }).expiresAt;
      if ((name === "tokens" || name === "enrollTokens") && typeof expiry === "number" && expiry <= now) continue;
      yield JSON.stringify([name, id, entry], encode);
    }
  }
  yield JSON.stringify(["meta", "counters", { lastTime: records.lastTime, nodeCount: records.nodeCount }]);
  if (records.serviceKeys) yield JSON.stringify(["meta", "serviceKeys", records.serviceKeys], encode);
}

async function writeAtomically(file: string, lines: Iterable<string>): Promise<void> {
  await mkdir(dirname(file), { recursive: true, mode: 0o700 });
  const temporary = `${file}.${process.pid}.tmp`;
  await rm(temporary, { force: true });
  const handle = await open(temporary, "wx", 0o600);
  try {
    for (const line of lines) await handle.write(`${line}\n`);
    await handle.sync();
  } finally {
    await handle.close();
  }
  await rename(temporary, file);
}

type Line = [string, string, unknown];

async function readLines(file: string): Promise<Line[]> {
  const reader = createInterface({ input: createReadStream(file, "utf8"), crlfDelay: Infinity });
  const lines: Line[] = [];
  let first = true;
  for await (const text of reader) {
    if (first) {
      if (text !== formatLine) throw new Error("not a snapshot of this service");
      first = false;
      continue;
    }
    if (text === "") continue;
    const line = JSON.parse(text, decode) as unknown;
    if (!Array.isArray(line) || line.length !== 3 || typeof line[0] !== "string" || typeof line[1] !== "string") {
      throw new Error("malformed record");
    }
    lines.push(line as Line);
  }
  if (first) throw new Error("empty file");
  return lines;
}

function apply(state: ServiceState, lines: Line[]): void {
  const records = recordsOf(state);
  const targets = collections(state);
  for (const [name, id, entry] of lines) {
    if (name === "meta" && id === "counters") {
      const counters = entry as { lastTime?: unknown; nodeCount?: unknown };
      if (typeof counters.lastTime === "number") records.lastTime = counters.lastTime;
      if (typeof counters.nodeCount === "number") records.nodeCount = counters.nodeCount;
    } else if (name === "meta" && id === "serviceKeys") {
      records.serviceKeys = entry as typeof records.serviceKeys;
    } else if (targets[name]) {
      targets[name].set(id, entry);
    } else {
      throw new Error(`unknown record kind ${name}`);
    }
  }
}

export class Snapshots {
  private timer: ReturnType<typeof setTimeout> | undefined;
  private writing: Promise<void> = Promise.resolve();
  private changed = false;

  constructor(
    readonly file: string,
    private readonly state: ServiceState,
    private readonly announce: (text: string) => void,
  ) {}

  /** Loads the file when there is one; an unreadable one is moved aside and the service starts empty. */
  async load(): Promise<void> {
    await this.dropUnfinishedWrites();
    try {
      await stat(this.file);
    } catch {
      return;
    }
    let lines: Line[];
    try {
      lines = await readLines(this.file);
    } catch (error) {
      const aside = `${this.file}.unreadable-${new Date().toISOString().replace(/[:.]/g, "-")}`;
      await rename(this.file, aside);
      this.announce(
        `the state file ${this.file} could not be read (${(error as Error).message}); ` +
          `it was moved to ${aside} and the service starts empty`,
      );
      return;
    }
    apply(this.state, lines);
  }

  // A process killed while writing leaves its temporary file behind; the snapshot itself is whole.
  private async dropUnfinishedWrites(): Promise<void> {
    const prefix = `${basename(this.file)}.`;
    const names = await readdir(dirname(this.file)).catch(() => [] as string[]);
    for (const name of names) {
      if (name.startsWith(prefix) && name.endsWith(".tmp")) await rm(join(dirname(this.file), name), { force: true });
    }
  }

  /** Something changed: the file is rewritten shortly, once for a burst of changes. */
  markChanged(): void {
    this.changed = true;
    this.timer ??= setTimeout(() => {
      this.timer = undefined;
      void this.flush();
    }, writeDelayMs);
  }

  /** Writes the pending change now (after a write already running). */
  flush(): Promise<void> {
    clearTimeout(this.timer);
    this.timer = undefined;
    this.writing = this.writing.then(async () => {
      if (!this.changed) return;
      this.changed = false;
      try {
        await writeAtomically(this.file, snapshotLines(this.state));
      } catch (error) {
        this.changed = true;
        this.announce(`cannot write the state file ${this.file}: ${(error as Error).message}`);
      }
    });
    return this.writing;
  }
}
