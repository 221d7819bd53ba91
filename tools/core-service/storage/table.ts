// One kind of record in one SQLite table, used like a Map: every field has a
// column of its own (user data such as message metadata is a JSON column, read
// back as the data it is), and contents are kept with their SHA-256, read only
// on demand and checked against it: small ones in a BLOB column, large ones in
// a file named by that digest.
import type { Database, Statement } from "better-sqlite3";
import { type ContentFiles, digestOf } from "./contentFiles";

// text: a string; nullableText: string or null; optionalText: string or
// absent; integer: a number; boolean; json: any JSON value; set: a Set kept
// as a JSON array; list: a JSON array; blob: bytes read with the record; content: bytes read
// only through `content()`; payload: an object whose `ciphertext` text is
// kept as a content column of that name.
export type ColumnKind =
  | "text"
  | "nullableText"
  | "optionalText"
  | "integer"
  | "boolean"
  | "json"
  | "optionalJson"
  | "set"
  | "list"
  | "blob"
  | "content"
  | "payload";

export interface TableSpec<T> {
  name: string;
  columns: { [K in keyof T & string]-?: ColumnKind };
  // Columns looked up often (by `where`).
  indexes?: string[][];
}

/**
 * A content whose bytes no longer match the digest written with them, or that has lost its digest, or a record
 * whose JSON column cannot be read.
 */
export class DamagedContent extends Error {}

/** The console line that tells the person running the service which record is damaged. */
export function reportDamage(error: DamagedContent): void {
  console.error(`core-service: damaged content in the database: ${error.message}`);
}

export const columnName = (field: string) => field.replace(/[A-Z]/g, (letter) => `_${letter.toLowerCase()}`);

const sqlTypes: Record<ColumnKind, string> = {
  text: "TEXT",
  nullableText: "TEXT",
  optionalText: "TEXT",
  integer: "INTEGER",
  boolean: "INTEGER",
  json: "TEXT",
  optionalJson: "TEXT",
  set: "TEXT",
  list: "TEXT",
  blob: "BLOB",
  content: "BLOB",
  payload: "TEXT",
};

type Row = Record<string, unknown>;

// From this size on, a content goes to a file of its own.
const fileContentBytes = 1024 * 1024;

export class Table<T extends object> {
  private readonly fields: [string, string, ColumnKind][];
  private readonly selectList: string;
  private readonly getOne: Statement;
  private readonly deleteOne: Statement;
  private readonly upserts = new Map<string, Statement>();
  // Conditions are fixed texts in the code, so this holds a few statements per table.
  private readonly statements = new Map<string, Statement>();

  constructor(
    private readonly db: Database,
    readonly spec: TableSpec<T>,
    private readonly files?: ContentFiles,
  ) {
    this.fields = Object.entries(spec.columns).map(([field, kind]) => [field, columnName(field), kind as ColumnKind]);
    const columns = this.fields.flatMap(([, column, kind]) => {
      if (kind === "content") return [`${column} BLOB`, `${column}_sha256 TEXT`];
      if (kind === "payload") return [`${column} TEXT`, "ciphertext BLOB", "ciphertext_sha256 TEXT"];
      return [`${column} ${sqlTypes[kind]}`];
    });
    db.exec(`CREATE TABLE IF NOT EXISTS ${spec.name} (key TEXT PRIMARY KEY NOT NULL, ${columns.join(", ")})`);
    for (const index of spec.indexes ?? []) {
      db.exec(`CREATE INDEX IF NOT EXISTS ${spec.name}_${index.join("_")} ON ${spec.name} (${index.join(", ")})`);
    }
    this.selectList = this.fields
      .filter(([, , kind]) => kind !== "content")
      .map(([, column]) => column)
      .concat("key")
      .join(", ");
    this.getOne = db.prepare(`SELECT ${this.selectList} FROM ${spec.name} WHERE key = ?`);
    this.deleteOne = db.prepare(`DELETE FROM ${spec.name} WHERE key = ?`);
  }

  /** The content's bytes inline, or NULL and the name of its file; the digest either way. */
  private storeContent(row: Row, column: string, bytes: Buffer): void {
    const digest = digestOf(bytes);
    const inFile = this.files !== undefined && bytes.length >= fileContentBytes;
    row[column] = inFile ? null : bytes;
    row[`${column}_sha256`] = inFile ? this.files?.write(bytes, digest) : digest;
  }

  private toRow(value: T): Row {
    const row: Row = {};
    const record = value as Record<string, unknown>;
    for (const [field, column, kind] of this.fields) {
      const item = record[field];
      switch (kind) {
        case "boolean":
          row[column] = item ? 1 : 0;
          break;
        case "json":
        case "optionalJson":
          row[column] = item === undefined ? null : JSON.stringify(item);
          break;
        case "set":
          row[column] = JSON.stringify([...((item as Set<unknown>) ?? [])]);
          break;
        case "list":
          row[column] = JSON.stringify(item ?? []);
          break;
        case "blob":
          row[column] = item === undefined ? null : Buffer.from(item as Uint8Array);
          break;
        case "content":
          // Absent on a record read back: the stored bytes stay as they are.
          if (item !== undefined) this.storeContent(row, column, item as Buffer);
          break;
        case "payload": {
          const { ciphertext, ...rest } = item as Record<string, unknown>;
          row[column] = JSON.stringify(rest);
          if (typeof ciphertext === "string") this.storeContent(row, "ciphertext", Buffer.from(ciphertext, "utf8"));
          break;
        }
        default:
          row[column] = item ?? null;
      }
    }
    return row;
  }

  /** The record of a row; a JSON column that cannot be read is damage of this record alone. */
  private fromRow(row: Row): T {
    const record: Record<string, unknown> = {};
    for (const [field, column, kind] of this.fields) {
      const item = row[column];
      switch (kind) {
        case "content":
          break;
        case "optionalText":
          if (item !== null && item !== undefined) record[field] = item;
          break;
        case "optionalJson":
          if (item !== null && item !== undefined) record[field] = this.parsed(row, column, item, "object");
          break;
        case "boolean":
          record[field] = item === 1;
          break;
        case "json":
          record[field] = this.parsed(row, column, item);
          break;
        case "payload":
          record[field] = this.parsed(row, column, item, "object");
          break;
        case "list":
          record[field] = this.parsed(row, column, item, "array");
          break;
        case "set":
          record[field] = new Set(this.parsed(row, column, item, "array") as unknown[]);
          break;
        default:
          record[field] = item;
      }
    }
    return record as T;
  }

  private parsed(row: Row, column: string, text: unknown, shape?: "object" | "array"): unknown {
    let value: unknown;
    try {
      value = JSON.parse(String(text));
    } catch {
      throw new DamagedContent(`${this.spec.name} ${String(row.key)}: ${column} is not readable JSON`);
    }
    const isArray = Array.isArray(value);
    const fits =
      shape === undefined || (shape === "array" ? isArray : typeof value === "object" && value !== null && !isArray);
    if (!fits) throw new DamagedContent(`${this.spec.name} ${String(row.key)}: ${column} is not a JSON ${shape}`);
    return value;
  }

  /** The records of rows, leaving out (and reporting) the damaged ones: they fail nothing but themselves. */
  private intact(rows: Row[]): T[] {
    return rows.flatMap((row) => {
      try {
        return [this.fromRow(row)];
      } catch (error) {
        if (!(error instanceof DamagedContent)) throw error;
        reportDamage(error);
        return [];
      }
    });
  }

  private upsert(row: Row): Statement {
    const columns = ["key", ...Object.keys(row).filter((column) => column !== "key")];
    const signature = columns.join(",");
    let statement = this.upserts.get(signature);
    if (!statement) {
      const updates = columns
        .slice(1)
        .map((column) => `${column} = excluded.${column}`)
        .join(", ");
      statement = this.db.prepare(
        `INSERT INTO ${this.spec.name} (${columns.join(", ")}) VALUES (${columns.map((c) => `@${c}`).join(", ")}) ` +
          `ON CONFLICT(key) DO UPDATE SET ${updates}`,
      );
      this.upserts.set(signature, statement);
    }
    return statement;
  }

  /** The record; a damaged one fails the request that asks for it by its key. */
  get(key: string): T | undefined {
    const row = this.getOne.get(key) as Row | undefined;
    return row && this.fromRow(row);
  }

  /** The record, or nothing when it is absent or damaged (reported): for lists, where one record fails only itself. */
  find(key: string): T | undefined {
    const row = this.getOne.get(key) as Row | undefined;
    return row && this.intact([row])[0];
  }

  has(key: string): boolean {
    return this.getOne.get(key) !== undefined;
  }

  /** Writes the whole record (contents only when the record carries them). */
  set(key: string, value: T): this {
    const row = { key, ...this.toRow(value) };
    this.upsert(row).run(row);
    return this;
  }

  delete(key: string): boolean {
    return this.deleteOne.run(key).changes > 0;
  }

  private prepared(sql: string): Statement {
    let statement = this.statements.get(sql);
    if (!statement) {
      statement = this.db.prepare(sql);
      this.statements.set(sql, statement);
    }
    return statement;
  }

  /** Every record in the order it was first written. */
  values(): T[] {
    return this.where("1");
  }

  /** The intact records matching an SQL condition on the columns, in the order they were first written. */
  where(condition: string, ...params: unknown[]): T[] {
    const rows = this.prepared(`SELECT ${this.selectList} FROM ${this.spec.name} WHERE ${condition} ORDER BY rowid`);
    return this.intact(rows.all(...params) as Row[]);
  }

  /**
   * The newest `limit` records matching an SQL condition (by `created_at`), older than `before` when it is given,
   * newest first, without the damaged ones; `more` when older records remain.
   */
  newest(limit: number, before: string | undefined, condition: string, ...params: unknown[]) {
    const older = before === undefined ? "" : " AND created_at < ?";
    const statement = this.prepared(
      `SELECT ${this.selectList} FROM ${this.spec.name} WHERE (${condition})${older} ` +
        "ORDER BY created_at DESC, rowid DESC LIMIT ?",
    );
    const rows = statement.all(...params, ...(before === undefined ? [] : [before]), limit + 1) as Row[];
    return { records: this.intact(rows.slice(0, limit)), more: rows.length > limit };
  }

  /** The intact record matching an SQL condition that was written last, if any. */
  last(condition: string, ...params: unknown[]): T | undefined {
    const statement = `SELECT ${this.selectList} FROM ${this.spec.name} WHERE ${condition} ORDER BY rowid DESC LIMIT 1`;
    const row = this.prepared(statement).get(...params) as Row | undefined;
    return row && this.intact([row])[0];
  }

  /** How many records match an SQL condition. */
  count(condition: string, ...params: unknown[]): number {
    const statement = `SELECT count(*) AS n FROM ${this.spec.name} WHERE ${condition}`;
    return (this.prepared(statement).get(...params) as { n: number }).n;
  }

  /** Deletes the records matching an SQL condition; answers how many went. */
  deleteWhere(condition: string, ...params: unknown[]): number {
    return this.prepared(`DELETE FROM ${this.spec.name} WHERE ${condition}`).run(...params).changes;
  }

  *[Symbol.iterator](): IterableIterator<[string, T]> {
    const rows = this.prepared(`SELECT ${this.selectList} FROM ${this.spec.name} ORDER BY rowid`).all() as Row[];
    for (const row of rows) {
      const [record] = this.intact([row]);
      if (record) yield [String(row.key), record];
    }
  }

  get size(): number {
    return this.count("1");
  }

  /** A content column's bytes, checked against the digest written with them. */
  content(key: string, column: string): Buffer | undefined {
    const row = this.prepared(
      `SELECT ${column} AS bytes, ${column}_sha256 AS sha FROM ${this.spec.name} WHERE key = ?`,
    ).get(key) as { bytes: Buffer | null; sha: string | null } | undefined;
    if (!row) return undefined;
    const what = `${this.spec.name} ${key}: ${column}`;
    if (row.sha === null) throw new DamagedContent(`${what}: its SHA-256 is missing`);
    if (row.bytes === null) {
      if (!this.files) throw new DamagedContent(`${what}: its content is missing`);
      return this.files.read(row.sha, what);
    }
    if (digestOf(row.bytes) !== row.sha) throw new DamagedContent(`${what} does not match its SHA-256`);
    return row.bytes;
  }

  /** A content column's size in bytes, without reading it; nothing when the record or its digest is missing. */
  contentSize(key: string, column: string): number | undefined {
    const row = this.prepared(
      `SELECT length(${column}) AS size, ${column}_sha256 AS sha FROM ${this.spec.name} WHERE key = ?`,
    ).get(key) as { size: number | null; sha: string | null } | undefined;
    if (!row || row.sha === null) return undefined;
    return row.size ?? this.files?.size(row.sha);
  }

  /** The digests of the contents this table keeps in files. */
  filesNamed(): string[] {
    return this.fields.flatMap(([, column, kind]) => {
      if (kind !== "content" && kind !== "payload") return [];
      const name = kind === "payload" ? "ciphertext" : column;
      const rows = this.prepared(`SELECT ${name}_sha256 AS sha FROM ${this.spec.name} WHERE ${name} IS NULL`);
      return (rows.all() as { sha: string | null }[]).flatMap((row) => (row.sha ? [row.sha] : []));
    });
  }
}
