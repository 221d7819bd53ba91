// The SQLite database of the stand-in: in WAL mode with `synchronous=FULL`, so
// a transaction that committed is on the disk before the answer that follows
// it, and with `secure_delete`, so deleted records are overwritten, not left
// in free pages; in memory when the service runs for tests.
import Database from "better-sqlite3";
import { chmodSync, closeSync, existsSync, mkdirSync, openSync, readSync } from "node:fs";
import { dirname } from "node:path";

// 1: the first tables; 2: the index of group members.
export const schemaVersion = 2;

export type Db = Database.Database;

const magic = Buffer.from("SQLite format 3\0", "latin1");
const headerBytes = 108;

/**
 * The schema version of an existing database, read from its header without opening it (SQLite would create its
 * log and index files beside it even read-only); throws a sentence saying why the service cannot use it. A change
 * still in the log is checked again once the database is open.
 */
function knownVersion(file: string): number {
  const header = Buffer.alloc(headerBytes);
  const handle = openSync(file, "r");
  let length: number;
  try {
    length = readSync(handle, header, 0, headerBytes, 0);
  } finally {
    closeSync(handle);
  }
  // Created and never written: the service stopped before its first change.
  if (length === 0) return 0;
  if (length < headerBytes || !header.subarray(0, magic.length).equals(magic)) {
    throw new Error("file is not a database");
  }
  // The table list's first page follows the header: a leaf (13) or an interior page (5) of a table tree.
  const listPage = header[100];
  if (listPage !== 13 && listPage !== 5) throw new Error("database disk image is malformed");
  const hasTables = listPage === 5 || header.readUInt16BE(103) > 0;
  return checkedVersion(header.readUInt32BE(60), hasTables);
}

function checkedVersion(version: number, hasTables: boolean): number {
  if (version > schemaVersion) {
    throw new Error(`it was written by a newer version of the service (schema ${version})`);
  }
  if (version === 0 && hasTables) throw new Error("it holds tables of another program");
  return version;
}

/**
 * Opens (and creates, owner-only) the database, or throws a sentence saying why it cannot. `usable` checks what
 * else the service needs beside it before anything is created. Answers the schema version found (0 for a new one).
 */
export function openDatabase(file: string | undefined, usable: () => void = () => {}): { db: Db; version: number } {
  if (file === undefined) return { db: new Database(":memory:"), version: 0 };
  if (existsSync(file)) knownVersion(file);
  usable();
  mkdirSync(dirname(file), { recursive: true, mode: 0o700 });
  const db = new Database(file);
  try {
    chmodSync(file, 0o600);
    const tables = (db.prepare("SELECT count(*) AS n FROM sqlite_master").get() as { n: number }).n;
    const version = checkedVersion(db.pragma("user_version", { simple: true }) as number, tables > 0);
    db.pragma("journal_mode = WAL");
    db.pragma("synchronous = FULL");
    db.pragma("busy_timeout = 5000");
    db.pragma("secure_delete = ON");
    // Marked as this service's before its first table, so a stop in between leaves no stranger's database.
    if (version === 0) db.pragma(`user_version = ${schemaVersion}`);
    return { db, version };
  } catch (error) {
    db.close();
    throw error;
  }
}

/** The small values of the service itself (counters, its key pair), by name. */
export class Meta {
  private readonly read;
  private readonly write;
  private readonly remove;

  constructor(db: Db) {
    db.exec("CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY NOT NULL, value)");
    this.read = db.prepare("SELECT value FROM meta WHERE name = ?");
    this.remove = db.prepare("DELETE FROM meta WHERE name = ?");
    this.write = db.prepare(
      "INSERT INTO meta (name, value) VALUES (?, ?) ON CONFLICT(name) DO UPDATE SET value = excluded.value",
    );
  }

  get(name: string): unknown {
    return (this.read.get(name) as { value: unknown } | undefined)?.value;
  }

  set(name: string, value: string | number | Buffer): void {
    this.write.run(name, value);
  }

  delete(name: string): void {
    this.remove.run(name);
  }
}
