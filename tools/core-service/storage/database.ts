// The SQLite database of the stand-in: in WAL mode with `synchronous=FULL`, so
// a transaction that committed is on the disk before the answer that follows
// it, and with `secure_delete`, so deleted records are overwritten, not left
// in free pages; in memory when the service runs for tests.
import Database from "better-sqlite3";
import { chmodSync, mkdirSync } from "node:fs";
import { dirname } from "node:path";

const schemaVersion = 1;

export type Db = Database.Database;

/** Opens (and creates, owner-only) the database, or throws a sentence saying why it cannot. */
export function openDatabase(file: string | undefined): Db {
  if (file === undefined) return new Database(":memory:");
  mkdirSync(dirname(file), { recursive: true, mode: 0o700 });
  const db = new Database(file);
  try {
    chmodSync(file, 0o600);
    db.pragma("journal_mode = WAL");
    db.pragma("synchronous = FULL");
    db.pragma("busy_timeout = 5000");
    db.pragma("secure_delete = ON");
    const version = db.pragma("user_version", { simple: true }) as number;
    if (version > schemaVersion) {
      throw new Error(`it was written by a newer version of the service (schema ${version})`);
    }
    if (version !== schemaVersion) db.pragma(`user_version = ${schemaVersion}`);
  } catch (error) {
    db.close();
    throw error;
  }
  return db;
}

/** The small values of the service itself (counters, its key pair), by name. */
export class Meta {
  private readonly read;
  private readonly write;

  constructor(db: Db) {
    db.exec("CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY NOT NULL, value)");
    this.read = db.prepare("SELECT value FROM meta WHERE name = ?");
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
}
