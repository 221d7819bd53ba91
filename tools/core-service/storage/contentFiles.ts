// Large contents (a KestraSend file, a stored document) in files of their own
// beside the database, named by their SHA-256: SQLite reads and writes a BLOB
// of hundreds of megabytes page by page, many times slower than a file. A file
// is written and fsynced before the row that names it commits, and checked
// against its name when read; files no row names any more (deleted contents,
// or the write of a transaction that did not commit) are removed by `sweep`.
// Without a folder (the tests' database in memory) they stay in memory.
import { createHash } from "node:crypto";
import {
  closeSync,
  existsSync,
  fsyncSync,
  mkdirSync,
  openSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  statSync,
  writeSync,
} from "node:fs";
import { join } from "node:path";
import { DamagedContent } from "./table";

/** A content file's name: the SHA-256 of its bytes in lower-case hex. */
export const contentName = /^[0-9a-f]{64}$/;

export const digestOf = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");

function writeWhole(file: string, bytes: Uint8Array): void {
  const handle = openSync(file, "w", 0o600);
  try {
    for (let at = 0; at < bytes.length;) at += writeSync(handle, bytes, at);
    fsyncSync(handle);
  } finally {
    closeSync(handle);
  }
}

/** A content that could not be written (a full disk): its change is not saved. */
export class ContentNotSaved extends Error {}

/** Throws when the contents folder's path is taken by something that is not a folder; creates nothing. */
export function checkContentFolder(folder: string): void {
  if (existsSync(folder) && !statSync(folder).isDirectory()) throw new Error(`${folder} is not a folder`);
}

export class ContentFiles {
  private readonly memory = new Map<string, Buffer>();

  constructor(private readonly folder?: string) {
    if (folder) mkdirSync(folder, { recursive: true, mode: 0o700 });
  }

  /** Keeps the bytes (durably, when on disk) and answers their digest. */
  write(bytes: Buffer, digest = digestOf(bytes)): string {
    if (!this.folder) {
      this.memory.set(digest, bytes);
      return digest;
    }
    const file = join(this.folder, digest);
    const temporary = `${file}.tmp`;
    try {
      writeWhole(temporary, bytes);
      renameSync(temporary, file);
      const folder = openSync(this.folder, "r");
      try {
        fsyncSync(folder);
      } finally {
        closeSync(folder);
      }
    } catch (error) {
      rmSync(temporary, { force: true });
      throw new ContentNotSaved(`content ${digest}: ${(error as Error).message}`);
    }
    return digest;
  }

  /** The bytes named by the digest, checked against it. */
  read(digest: string, what: string): Buffer {
    let bytes: Buffer | undefined;
    try {
      bytes = this.folder ? readFileSync(join(this.folder, digest)) : this.memory.get(digest);
    } catch (error) {
      throw new DamagedContent(`${what}: its file cannot be read (${(error as Error).message})`);
    }
    if (!bytes) throw new DamagedContent(`${what}: its content is missing`);
    if (digestOf(bytes) !== digest) throw new DamagedContent(`${what}: its file does not match its SHA-256`);
    return bytes;
  }

  /** The size of the content named by the digest, or nothing when it is missing. */
  size(digest: string): number | undefined {
    if (!this.folder) return this.memory.get(digest)?.length;
    try {
      return statSync(join(this.folder, digest)).size;
    } catch {
      return undefined;
    }
  }

  /** Removes every content not in `named` (and unfinished writes). */
  sweep(named: Set<string>): void {
    if (!this.folder) {
      for (const digest of this.memory.keys()) if (!named.has(digest)) this.memory.delete(digest);
      return;
    }
    for (const name of readdirSync(this.folder)) {
      if (name.endsWith(".tmp") || (contentName.test(name) && !named.has(name))) {
        rmSync(join(this.folder, name), { force: true });
      }
    }
  }
}
