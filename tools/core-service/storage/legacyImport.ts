// The state an earlier version of the service kept (one JSON line per record,
// large contents in files named by their SHA-256 in a folder beside it),
// imported once into the database and then renamed aside, so the accounts of
// a person who used that version are still there.
import { existsSync, readFileSync, renameSync, statSync } from "node:fs";
import { join } from "node:path";
import { type Group, recordsOf } from "../records";
import type { ServiceState } from "../state";
import { contentName, digestOf } from "./contentFiles";
import type { Table } from "./table";

const formatLine = JSON.stringify({ format: "kestravale-core-service-snapshot", version: 1 });

type Line = [string, string, unknown];

/** The tagged values of that format: bytes, maps, sets, and contents kept in files of their own. */
function decoder(contents: string) {
  const read = (name: unknown) => {
    if (typeof name !== "string" || !contentName.test(name)) throw new Error("malformed content name");
    const bytes = readFileSync(join(contents, name));
    if (digestOf(bytes) !== name) throw new Error(`content ${name} is damaged`);
    return bytes;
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

function readLines(file: string): Line[] {
  const decode = decoder(`${file}.contents`);
  const [first, ...rest] = readFileSync(file, "utf8").split("\n");
  if (first !== formatLine) throw new Error("not a state file of this service");
  return rest
    .filter((text) => text !== "")
    .map((text) => {
      const line = JSON.parse(text, decode) as unknown;
      if (!Array.isArray(line) || line.length !== 3 || typeof line[0] !== "string" || typeof line[1] !== "string") {
        throw new Error("malformed record");
      }
      return line as Line;
    });
}

function store(state: ServiceState, lines: Line[]): void {
  const records = recordsOf(state);
  const tables: Record<string, Table<object>> = {
    users: state.users,
    tokens: state.tokens,
    enrollTokens: state.enrollTokens,
    nodes: records.nodes,
    friendships: records.friendships,
    messages: records.messages,
    groupMessages: records.groupMessages,
    documents: records.documents,
    folders: records.folders,
    companies: records.companies,
    quorum: records.quorum,
  } as unknown as Record<string, Table<object>>;
  for (const [name, id, entry] of lines) {
    if (name === "meta" && id === "counters") {
      const { lastTime, nodeCount } = entry as { lastTime?: unknown; nodeCount?: unknown };
      if (typeof lastTime === "number") records.meta.set("last_time", lastTime);
      if (typeof nodeCount === "number") records.meta.set("node_count", nodeCount);
    } else if (name === "meta" && id === "serviceKeys") {
      const { publicKey, secretKey } = entry as { publicKey: string; secretKey: Uint8Array };
      records.meta.set("service_kem_public_key", publicKey);
      records.meta.set("service_kem_secret_key", Buffer.from(secretKey));
    } else if (name === "groups") {
      records.saveGroup(entry as Group);
    } else if (tables[name]) {
      tables[name].set(id, entry as object);
    } else {
      throw new Error(`unknown record kind ${name}`);
    }
  }
}

const stamp = () => new Date().toISOString().replace(/[:.]/g, "-");

/**
 * Imports `file` (and its contents folder) when it is there, in one
 * transaction, then renames both aside; a file that cannot be read stays
 * where it is and is reported, and the service starts with what it has.
 */
export function importLegacyState(state: ServiceState, file: string, announce: (text: string) => void): void {
  if (!existsSync(file)) return;
  const { size, mtimeMs } = statSync(file);
  const mark = `${file}|${size}|${mtimeMs}`;
  const meta = recordsOf(state).meta;
  try {
    // A file already imported (the rename failed last time) is only renamed.
    if (meta.get("legacy_import") !== mark) {
      const lines = readLines(file);
      state.db.transaction(() => {
        store(state, lines);
        meta.set("legacy_import", mark);
      })();
    }
  } catch (error) {
    announce(
      `the state file ${file} of an earlier version could not be imported (${(error as Error).message}); ` +
        "it is left as it is and the service starts without it",
    );
    return;
  }
  const aside = `${file}.imported-${stamp()}`;
  renameSync(file, aside);
  if (existsSync(`${file}.contents`)) renameSync(`${file}.contents`, `${aside}.contents`);
  announce(`imported the state file of an earlier version; it was renamed to ${aside}`);
}
