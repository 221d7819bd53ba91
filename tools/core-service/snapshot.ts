// The service's state in a file, so that accounts, nodes, messages and
// documents survive a restart of `make run`. One JSON line per record; large
// contents (document ciphertexts, KestraSend payloads) go to files of their
// own beside it, named by their SHA-256 and written once, so a new message
// does not rewrite every stored file. Everything is written beside itself and
// renamed into place, owner-only, and contents before the snapshot that names
// them, so a crash during a write leaves the previous snapshot whole. Calls,
// sign-in challenges and the request log are not kept: they mean nothing
// after a restart.
import { createHash } from "node:crypto";
import { createReadStream, readFileSync } from "node:fs";
import { type FileHandle, mkdir, open, readdir, rename, rm, stat } from "node:fs/promises";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { recordsOf } from "./records";
import type { ServiceState } from "./state";

const formatLine = JSON.stringify({ format: "kestravale-core-service-snapshot", version: 1 });
const writeDelayMs = 500;
const separateContentBytes = 64 * 1024;
const contentName = /^[0-9a-f]{64}$/;

type Content = string | Uint8Array;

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

// Bytes, maps and sets written in a tagged form JSON can carry; large
// contents as the name of their own file.
class Encoder {
  // Names already computed, by content object, so an unchanged content is hashed once.
  private names = new Map<Content, string>();
  private used = new Map<Content, string>();
  readonly pending = new Map<string, Content>();

  private nameOf(content: Content): string {
    let name = this.names.get(content);
    if (!name) {
      name = createHash("sha256").update(content).digest("hex");
      this.names.set(content, name);
    }
    this.used.set(content, name);
    this.pending.set(name, content);
    return name;
  }

  line(value: unknown): string {
    const nameOf = (content: Content) => this.nameOf(content);
    return JSON.stringify(value, function (this: unknown, key: string, plain: unknown) {
      const raw = (this as Record<string, unknown>)[key];
      if (raw instanceof Uint8Array) {
        return raw.length >= separateContentBytes
          ? { $bytesFile: nameOf(raw) }
          : { $bytes: Buffer.from(raw).toString("base64") };
      }
      if (typeof raw === "string" && raw.length >= separateContentBytes) return { $textFile: nameOf(raw) };
      if (raw instanceof Map) return { $map: [...raw] };
      if (raw instanceof Set) return { $set: [...raw] };
      return plain;
    });
  }

  /** After a whole snapshot: only the contents it named stay remembered. */
  finish(): Set<string> {
    this.names = this.used;
    this.used = new Map();
    return new Set(this.names.values());
  }
}

function decoder(contents: string) {
  const read = (name: unknown) => {
    if (typeof name !== "string" || !contentName.test(name)) throw new Error("malformed content name");
    return readFileSync(join(contents, name));
  };
  return (_key: string, value: unknown): unknown => {
    if (typeof value !== "object" || value === null || Array.isArray(value)) return value;
    const tagged = value as Record<string, unknown>;
    if (typeof tagged.$bytes === "string") return Buffer.from(tagged.$bytes, "base64");
    if ("$bytesFile" in tagged) return read(tagged.$bytesFile);
    if ("$textFile" in tagged) return read(tagged.$textFile).toString("utf8");
    if (Array.isArray(tagged.$map)) return new Map(tagged.$map as [unknown, unknown][]);
    if (Array.isArray(tagged.$set)) return new Set(tagged.$set);
    return value;
  };
}

function* snapshotLines(state: ServiceState, encoder: Encoder): Generator<string> {
  const records = recordsOf(state);
  yield formatLine;
  const now = Date.now();
  for (const [name, collection] of Object.entries(collections(state))) {
    for (const [id, entry] of collection) {
      const expiry = (entry as { expiresAt?: unknown }).expiresAt;
      if ((name === "tokens" || name === "enrollTokens") && typeof expiry === "number" && expiry <= now) continue;
      yield encoder.line([name, id, entry]);
    }
  }
  yield encoder.line(["meta", "counters", { lastTime: records.lastTime, nodeCount: records.nodeCount }]);
  if (records.serviceKeys) yield encoder.line(["meta", "serviceKeys", records.serviceKeys]);
}

async function writeFileAtomically(file: string, write: (handle: FileHandle) => Promise<void>): Promise<void> {
  const temporary = `${file}.${process.pid}.tmp`;
  await rm(temporary, { force: true });
  const handle = await open(temporary, "wx", 0o600);
  try {
    await write(handle);
    await handle.sync();
  } finally {
    await handle.close();
  }
  await rename(temporary, file);
}

async function writeSnapshot(file: string, contents: string, state: ServiceState, encoder: Encoder): Promise<void> {
  await mkdir(contents, { recursive: true, mode: 0o700 });
  const present = new Set(await readdir(contents));
  await writeFileAtomically(file, async (handle) => {
    for (const line of snapshotLines(state, encoder)) {
      // A content goes to disk, whole, before the line that names it.
      for (const [name, content] of encoder.pending) {
        if (!present.has(name)) {
          await writeFileAtomically(join(contents, name), (blob) => blob.writeFile(content));
          present.add(name);
        }
      }
      encoder.pending.clear();
      await handle.write(`${line}\n`);
    }
  });
  const named = encoder.finish();
  for (const name of present) if (!named.has(name)) await rm(join(contents, name), { force: true });
}

type Line = [string, string, unknown];

async function readLines(file: string, contents: string): Promise<Line[]> {
  const decode = decoder(contents);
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
  private readonly encoder = new Encoder();
  // The directory of the large contents.
  readonly contents: string;

  constructor(
    readonly file: string,
    private readonly state: ServiceState,
    private readonly announce: (text: string) => void,
  ) {
    this.contents = `${file}.contents`;
  }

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
      lines = await readLines(this.file, this.contents);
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

  // A process killed while writing leaves its temporary files behind; the snapshot itself is whole.
  private async dropUnfinishedWrites(): Promise<void> {
    for (const folder of [dirname(this.file), this.contents]) {
      const names = await readdir(folder).catch(() => [] as string[]);
      for (const name of names) if (name.endsWith(".tmp")) await rm(join(folder, name), { force: true });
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
        await writeSnapshot(this.file, this.contents, this.state, this.encoder);
      } catch (error) {
        this.changed = true;
        this.announce(`cannot write the state file ${this.file}: ${(error as Error).message}`);
      }
    });
    return this.writing;
  }
}
