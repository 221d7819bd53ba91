// The SQLite database of the stand-in: in WAL mode with `synchronous=FULL`, so
// a transaction that committed is on the disk before the answer that follows
// it, and with `secure_delete`, so deleted records are overwritten, not left
// in free pages; in memory when the service runs for tests.
import Database from "better-sqlite3";
import { chmodSync, existsSync, mkdirSync } from "node:fs";
import { dirname } from "node:path";

// 1: the first tables; 2: the index of group members.
export const schemaVersion = 2;

export type Db = Database.Database;

/**
 * The schema version of an existing database, read without writing a byte to it or beside it; throws a sentence
 * saying why the service cannot use it.
 */
function knownVersion(file: string): number {
  const db = new Database(file, { readonly: true, fileMustExist: true });
  try {
    const version = db.pragma("user_version", { simple: true }) as number;
    if (version > schemaVersion) {
      throw new Error(`it was written by a newer version of the service (schema ${version})`);
    }
    const tables = (db.prepare("SELECT count(*) AS n FROM sqlite_master").get() as { n: number }).n;
    if (version === 0 && tables > 0) throw new Error("it holds tables of another program");
    return version;
  } finally {
    db.close();
  }
}

/**
 * Opens (and creates, owner-only) the database, or throws a sentence saying why it cannot. `usable` checks what
 * else the service needs beside it before anything is created. Answers the schema version found (0 for a new one).
 */
export function openDatabase(file: string | undefined, usable: () => void = () => {}): { db: Db; version: number } {
  if (file === undefined) return { db: new Database(":memory:"), version: 0 };
  const version = existsSync(file) ? knownVersion(file) : 0;
  usable();
  mkdirSync(dirname(file), { recursive: true, mode: 0o700 });
  const db = new Database(file);
  try {
    chmodSync(file, 0o600);
    db.pragma("journal_mode = WAL");
    db.pragma("synchronous = FULL");
    db.pragma("busy_timeout = 5000");
    db.pragma("secure_delete = ON");
  } catch (error) {
    db.close();
    throw error;
  }
  return { db, version };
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
