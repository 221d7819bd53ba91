// The database: a restart finds the same accounts and everything the users
// sent, their data stays data, the state of an earlier version is imported
// once, and damage is reported instead of served or emptied. (Time-outs leave
// room for scrypt and ML-KEM on a machine busy with other suites.)
import Database from "better-sqlite3";
import { createHash, randomBytes, scryptSync } from "node:crypto";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { recordsOf } from "./records";
import { type CoreServiceOptions, startCoreService } from "./server";
import { account, enrolledNode, fixturePassword, messageBody, upload } from "./testing/fixtures";
import { serviceClient } from "./testing/serviceClient";

let dir: string;
let file: string;

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "kv-core-state-"));
  file = join(dir, "state", "core-service.sqlite");
});

afterEach(() => {
  vi.restoreAllMocks();
  rmSync(dir, { recursive: true, force: true });
});

async function withService<T>(
  run: (api: ReturnType<typeof serviceClient>, lines: string[], service: { state: unknown }) => Promise<T>,
  options: CoreServiceOptions = {},
) {
  const lines: string[] = [];
  const service = await startCoreService({
    port: 0,
    stateFile: file,
    testControls: true,
    announce: (line) => lines.push(line),
    ...options,
  });
  try {
    return await run(serviceClient(service), lines, service);
  } finally {
    await service.close();
  }
}

/** A database made by another program, where the service keeps its own. */
function databaseOf(sql: string) {
  mkdirSync(join(dir, "state"));
  const other = new Database(file);
  other.exec(sql);
  other.close();
}

/** An account with two enrolled nodes. */
async function owner(api: ReturnType<typeof serviceClient>) {
  const token = await account(api, "ana");
  return { token, one: await enrolledNode(api, "ana", token), two: await enrolledNode(api, "ana", token) };
}

describe("the database", { timeout: 30_000 }, () => {
  it("carries accounts, tokens, contacts and names at their length limit over a restart, owner-only", async () => {
    const long = "è".repeat(200);
    const token = await withService(async (api) => {
      await api.register("bea@example.org", "bea", "password1");
      const body = { first_name: long, last_name: "R", email: "cid@example.org", nickname: "cid" };
      expect((await api.call("POST", "/api/auth/register", { ...body, password: "password1" })).status).toBe(201);
      const ana = await account(api, "ana");
      expect((await api.call("POST", "/api/friends/request", { nickname: "bea" }, { token: ana })).status).toBe(201);
      return ana;
    });
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(statSync(join(dir, "state")).mode & 0o777).toBe(0o700);

    await withService(async (api, lines) => {
      expect(lines).toEqual([]);
      expect((await api.call("GET", "/api/auth/me", undefined, { token })).body.email).toBe("ana@example.org");
      expect((await api.login("bea@example.org", "password1")).status).toBe(200);
      expect((await api.register("ana@example.org", "ana2", "password1")).status).toBe(409);
      const friends = await api.call("GET", "/api/friends/list", undefined, { token });
      expect(friends.body.outgoing_requests[0].peer_nickname).toBe("bea");
      const cid = (await api.login("cid@example.org", "password1")).body.access_token as string;
      expect((await api.call("GET", "/api/auth/me", undefined, { token: cid })).body.first_name).toBe(long);
    });
  });

  it("keeps user data that looks like storage markers as the data it is", async () => {
    const metadata = {
      filename: "$textFile",
      mime_type: "text/plain",
      size: 3,
      $bytesFile: "0".repeat(64),
      $textFile: "../../etc/passwd",
      $bytes: "AAAA",
      $map: [["a", 1]],
      $set: [1, 2],
      nested: { $bytes: "AAAA", list: [{ $set: [] }] },
    };
    const sent = await withService(async (api) => {
      const { token, one, two } = await owner(api);
      const body = messageBody(one, two, { message_type: "kestrasend", metadata });
      const answer = await api.call("POST", "/api/mesh/send", body, { token });
      expect(answer.status).toBe(201);
      return { token, one, id: answer.body.message.id as string, ciphertext: body.ciphertext };
    });
    await withService(async (api) => {
      const answer = await api.call("GET", `/api/mesh/messages/${sent.id}?node_id=${sent.one}`, undefined, sent);
      expect(answer.status).toBe(200);
      expect(answer.body.message.metadata).toEqual(metadata);
      expect(answer.body.message.ciphertext).toBe(sent.ciphertext);
    });
  });

  it("indexes the group members of a database of the first schema once, at its first start", async () => {
    const made = await withService(async (api) => {
      const { token, one, two } = await owner(api);
      const group = { name: "G", creator_node_id: one, member_node_ids: [two] };
      return { token, two, id: (await api.call("POST", "/api/mesh/groups", group, { token })).body.group.id };
    });
    const earlier = new Database(file);
    earlier.exec("DROP TABLE group_members");
    earlier.pragma("user_version = 1");
    earlier.close();
    await withService(async (api) => {
      const groups = await api.call("GET", `/api/mesh/groups?node_id=${made.two}`, undefined, made);
      expect(groups.body.groups.map((group: { id: string }) => group.id)).toEqual([made.id]);
    });
    const upgraded = new Database(file, { readonly: true });
    expect(upgraded.pragma("user_version", { simple: true })).toBe(2);
    upgraded.close();
  });

  it("keeps read marks, direct and in groups, over a restart", async () => {
    const setup = await withService(async (api) => {
      const { token, one, two } = await owner(api);
      for (let i = 0; i < 2; i += 1) await api.call("POST", "/api/mesh/send", messageBody(one, two), { token });
      const group = (
        await api.call(
          "POST",
          "/api/mesh/groups",
          { name: "G", creator_node_id: one, member_node_ids: [two] },
          { token },
        )
      ).body.group.id as string;
      const { ciphertext, content_nonce, kem_algorithm, signature, kem_ciphertext, wrap_nonce, wrapped_key } =
        messageBody(one, two);
      const keys = { kem_algorithm, kem_ciphertext, wrap_nonce, wrapped_key };
      const groupMessage = {
        sender_node_id: one,
        message_type: "chat",
        kem_algorithm,
        content_nonce,
        ciphertext,
        signature,
        recipients: [one, two].map((node_id) => ({ node_id, ...keys })),
      };
      expect((await api.call("POST", `/api/mesh/groups/${group}/send`, groupMessage, { token })).status).toBe(201);
      const unread = async () => ({
        direct: (await api.call("GET", `/api/mesh/peers?my_node_id=${two}`, undefined, { token })).body.peers[0]
          .unread_count,
        group: (await api.call("GET", `/api/mesh/groups?node_id=${two}`, undefined, { token })).body.groups[0]
          .unread_count,
      });
      expect(await unread()).toEqual({ direct: 2, group: 1 });
      await api.call("GET", `/api/mesh/messages?node_id=${two}&peer_node_id=${one}`, undefined, { token });
      await api.call("GET", `/api/mesh/groups/${group}/messages?node_id=${two}`, undefined, { token });
      expect(await unread()).toEqual({ direct: 0, group: 0 });
      return { token, two };
    });
    await withService(async (api) => {
      const peers = await api.call("GET", `/api/mesh/peers?my_node_id=${setup.two}`, undefined, setup);
      expect(peers.body.peers[0].unread_count).toBe(0);
      const groups = await api.call("GET", `/api/mesh/groups?node_id=${setup.two}`, undefined, setup);
      expect(groups.body.groups[0].unread_count).toBe(0);
    });
  });

  const inRow = (table: string, column: string, damage: string) => () => {
    const db = new Database(file);
    db.prepare(`UPDATE ${table} SET ${column} = CAST(${damage} AS BLOB) WHERE ${column} IS NOT NULL`).run();
    db.close();
  };
  // The first byte becomes another: "x", or "y" where it was "x" already (a BLOB never equals a text, hence the cast).
  const otherFirstByte = (column: string) =>
    `iif(CAST(substr(${column}, 1, 1) AS TEXT) = 'x', 'y', 'x') || substr(${column}, 2)`;
  const inFile = (change: (bytes: Buffer) => Buffer) => () => {
    const contents = `${file}.contents`;
    for (const name of readdirSync(contents)) {
      writeFileSync(join(contents, name), change(readFileSync(join(contents, name))));
    }
  };

  it.each([
    [
      "a document's content, cut short",
      "document",
      inRow("documents", "content_base64", "substr(content_base64, 1, 99)"),
    ],
    [
      "a document's content, one byte changed",
      "document",
      inRow("documents", "content_base64", otherFirstByte("content_base64")),
    ],
    [
      "a message's ciphertext, one byte changed",
      "message",
      inRow("messages", "ciphertext", otherFirstByte("ciphertext")),
    ],
    ["a large document's file, cut short", "large document", inFile((bytes) => bytes.subarray(0, 1000))],
    [
      "a large message's file, one byte changed",
      "large message",
      inFile((bytes) => Buffer.concat([Buffer.from(bytes[0] === 0x78 ? "y" : "x"), bytes.subarray(1)])),
    ],
  ])("refuses to serve %s, with a detail and a console line", async (_case, what, damage) => {
    const large = what.startsWith("large");
    const made = await withService(async (api) => {
      const { token, one, two } = await owner(api);
      // A large content goes to a file of its own: only the damaged kind is large.
      const bytes = randomBytes(what === "large document" ? 1_500_000 : 100_000);
      const document = (await upload(api, token, one, bytes)).body.document.id as string;
      const ciphertext = randomBytes(what === "large message" ? 1_500_000 : 48).toString("base64");
      const sent = await api.call("POST", "/api/mesh/send", messageBody(one, two, { ciphertext }), { token });
      return { token, one, document, message: sent.body.message.id as string };
    });
    expect(readdirSync(`${file}.contents`)).toHaveLength(large ? 1 : 0);
    damage();
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await withService(async (api) => {
      const path = what.endsWith("document")
        ? `/api/documents/${made.document}/download-kvale`
        : `/api/mesh/messages/${made.message}?node_id=${made.one}`;
      const answer = await api.call("GET", path, undefined, made);
      expect(answer.status).toBe(500);
      expect(answer.body.detail).toBe("Contenuto danneggiato nell'archivio del servizio.");
      expect(errors).toHaveBeenCalledWith(expect.stringMatching(/damaged content .* does not match its SHA-256/));
      // The rest of the account is still served.
      expect((await api.call("GET", "/api/documents/list", undefined, made)).status).toBe(200);
    });
  });

  it("keeps large contents in owner-only files, and removes a file once nothing names it", async () => {
    const ciphertext = randomBytes(1_500_000).toString("base64");
    const made = await withService(async (api) => {
      const { token, one, two } = await owner(api);
      const sent = await api.call("POST", "/api/mesh/send", messageBody(one, two, { ciphertext }), { token });
      return { token, one, id: sent.body.message.id as string };
    });
    const contents = `${file}.contents`;
    expect(statSync(contents).mode & 0o777).toBe(0o700);
    const [name] = readdirSync(contents);
    expect(statSync(join(contents, name)).mode & 0o777).toBe(0o600);
    await withService(async (api) => {
      const path = `/api/mesh/messages/${made.id}?node_id=${made.one}`;
      expect((await api.call("GET", path, undefined, made)).body.message.ciphertext).toBe(ciphertext);
      expect((await api.call("DELETE", path, undefined, made)).status).toBe(200);
    });
    expect(readdirSync(contents)).toEqual([]);
  });

  it.each([
    [
      "a file that is not a database",
      () => {
        mkdirSync(join(dir, "state"));
        writeFileSync(file, "not a database at all, but somebody's data".repeat(200));
      },
      "file is not a database",
    ],
    [
      "a database whose table list is damaged",
      async () => {
        await withService(async (api) => void (await api.register("ana@example.org", "ana", "password1")));
        const bytes = readFileSync(file);
        bytes.fill(0xa5, 100, 4096);
        writeFileSync(file, bytes);
      },
      "database disk image is malformed",
    ],
    [
      "a database of a newer version (its header would show a switch of journal mode)",
      () => databaseOf("CREATE TABLE users (key TEXT PRIMARY KEY, later TEXT); PRAGMA user_version = 9"),
      "it was written by a newer version of the service (schema 9)",
    ],
    [
      "another program's database with a table named as one of the service's",
      () => databaseOf("CREATE TABLE users (name TEXT); INSERT INTO users VALUES ('someone else')"),
      "it holds tables of another program",
    ],
    [
      "a new database whose contents folder's path is a file",
      () => {
        mkdirSync(join(dir, "state"));
        writeFileSync(`${file}.contents`, "somebody's file");
      },
      "<file>.contents is not a folder",
    ],
  ])("refuses to start on %s, naming it, and leaves the files as they were", async (_case, make, reason) => {
    await make();
    const files = () =>
      readdirSync(join(dir, "state")).map((name) => {
        const path = join(dir, "state", name);
        return [name, statSync(path).isDirectory() ? readdirSync(path) : readFileSync(path).toString("base64")];
      });
    const before = files();
    const started = startCoreService({ port: 0, stateFile: file, announce: () => {} });
    await expect(started).rejects.toThrow(
      `the database ${file} cannot be used (${reason.replace("<file>", file)}); the file was left as it is`,
    );
    // Byte for byte, and nothing created beside them (no log, no index, no folder, no new database).
    expect(files()).toEqual(before);
  });

  it("removes the temporary file of a content that could not be written, and says the change was not saved", async () => {
    await withService(async (api) => {
      const { token, one, two } = await owner(api);
      const ciphertext = randomBytes(1_500_000).toString("base64");
      const digest = createHash("sha256").update(ciphertext).digest("hex");
      const contents = `${file}.contents`;
      // A full disk: every write there fails.
      symlinkSync("/dev/full", join(contents, `${digest}.tmp`));
      const errors = vi.spyOn(console, "error").mockImplementation(() => {});
      const refused = await api.call("POST", "/api/mesh/send", messageBody(one, two, { ciphertext }), { token });
      expect(refused.status).toBe(500);
      expect(refused.body.detail).toBe("Archivio del servizio non disponibile: la modifica non è stata salvata.");
      expect(errors).toHaveBeenCalledWith(expect.stringMatching(`content ${digest}: .*ENOSPC`));
      expect(readdirSync(contents)).toEqual([]);
      const page = `/api/mesh/messages?node_id=${two}&peer_node_id=${one}`;
      expect((await api.call("GET", page, undefined, { token })).body.messages).toEqual([]);
      expect((await api.call("POST", "/api/mesh/send", messageBody(one, two, { ciphertext }), { token })).status).toBe(
        201,
      );
    });
  });

  it("leaves nothing of a deleted account readable in the database or its log", async () => {
    const mark = "Qx7zMark";
    await withService(async (api) => {
      const token = await account(api, mark.toLowerCase());
      const one = await enrolledNode(api, mark.toLowerCase(), token);
      const other = await account(api, "bea");
      const two = await enrolledNode(api, "bea", other);
      const friendship = await api.call("POST", "/api/friends/request", { nickname: "bea" }, { token });
      await api.call("POST", `/api/friends/${friendship.body.friendship_id}/accept`, undefined, { token: other });
      await api.call("POST", "/api/docspace/folders", { name: `${mark} folder`, scope: "personal" }, { token });
      await upload(api, token, one, randomBytes(2000), `${mark}.pdf`);
      const metadata = { filename: `${mark}-note.bin`, mime_type: "application/octet-stream", size: 3 };
      await api.call("POST", "/api/mesh/send", messageBody(one, two, { message_type: "kestrasend", metadata }), {
        token,
      });
      const seen = () =>
        [file, `${file}-wal`].map((name) =>
          existsSync(name) ? readFileSync(name, "latin1").toLowerCase().includes(mark.toLowerCase()) : false,
        );
      expect(seen()).toContain(true);
      expect((await api.call("DELETE", "/api/auth/account", undefined, { token })).status).toBe(200);
      expect(seen()).toEqual([false, false]);
      expect((await api.login("bea", fixturePassword)).status).toBe(200);
    });
  });
});

describe("an account deletion that cannot be erased from the files at once", { timeout: 30_000 }, () => {
  it("is not acknowledged, and is finished at the next start of a service killed before it could", async () => {
    const mark = "Qx7zFull";
    const copy = join(dir, "after-kill", "core-service.sqlite");
    const seen = (database: string) =>
      [database, `${database}-wal`].some(
        (name) => existsSync(name) && readFileSync(name, "latin1").toLowerCase().includes(mark.toLowerCase()),
      );
    await withService(async (api, _lines, service) => {
      const token = await account(api, mark.toLowerCase());
      const one = await enrolledNode(api, mark.toLowerCase(), token);
      await upload(api, token, one, randomBytes(2000), `${mark}.pdf`);
      const { db } = (service as { state: { db: Database.Database } }).state;
      const pragma = db.pragma.bind(db);
      // A full disk: the log cannot be copied into the database.
      vi.spyOn(db, "pragma").mockImplementation((source, options) => {
        if (source.startsWith("wal_checkpoint")) throw new Error("database or disk is full");
        return pragma(source, options);
      });
      const errors = vi.spyOn(console, "error").mockImplementation(() => {});
      const deleted = await api.call("DELETE", "/api/auth/account", undefined, { token });
      expect(deleted.status).toBe(503);
      expect(deleted.body.detail).toBe(
        "Eliminazione dell'account registrata ma non ancora completa: i suoi dati saranno cancellati dai file " +
          "del servizio appena possibile, al più tardi al prossimo avvio.",
      );
      expect(errors).toHaveBeenCalledWith(expect.stringContaining("database or disk is full"));
      expect((await api.call("GET", "/api/auth/me", undefined, { token })).status).toBe(401);
      expect(seen(file)).toBe(true);
      // The files as a kill would leave them now.
      mkdirSync(join(dir, "after-kill"));
      for (const suffix of ["", "-wal", "-shm"]) {
        if (existsSync(`${file}${suffix}`)) writeFileSync(`${copy}${suffix}`, readFileSync(`${file}${suffix}`));
      }
    });
    expect(seen(copy)).toBe(true);
    const started = await startCoreService({ port: 0, stateFile: copy, announce: () => {} });
    try {
      expect(seen(copy)).toBe(false);
      expect(recordsOf(started.state).meta.get("erase_pending")).toBeUndefined();
    } finally {
      await started.close();
    }
  });
});

describe("the state of an earlier version", { timeout: 30_000 }, () => {
  const format = JSON.stringify({ format: "kestravale-core-service-snapshot", version: 1 });
  const legacy = () => join(dir, "state", "core-service.jsonl");

  function writeLegacyState() {
    const salt = randomBytes(16);
    const contents = `${legacy()}.contents`;
    mkdirSync(contents, { recursive: true });
    const stored = (content: Buffer) => {
      const name = createHash("sha256").update(content).digest("hex");
      writeFileSync(join(contents, name), content);
      return name;
    };
    const ciphertext = randomBytes(60_000).toString("base64");
    const envelope = Buffer.from(randomBytes(80_000).toString("base64"), "latin1");
    const node = (id: string) => ({
      id,
      ownerId: "u1",
      name: `${id}-pc`,
      hostname: `${id}-pc`,
      osName: "Linux",
      osVersion: "",
      agentVersion: "",
      kvPublicKey: "a2V5",
      kemPublicKey: "a2V5",
      trustStatus: "verified",
      enrolledAt: "2026-01-01T00:00:00.000Z",
      lastSeenAt: 1,
      tunnelIp: "10.77.0.3",
    });
    const copy = { kem_algorithm: "ML-KEM-768", kem_ciphertext: "a2V5", wrap_nonce: "a2V5", wrapped_data_key: "a2V5" };
    const lines = [
      format,
      [
        "users",
        "u1",
        {
          id: "u1",
          email: "old@example.org",
          nickname: "old",
          firstName: "Old",
          lastName: "Timer",
          role: "user",
          passwordSalt: { $bytes: salt.toString("base64") },
          passwordHash: { $bytes: scryptSync("password1", salt, 32).toString("base64") },
          createdAt: "2026-01-01T00:00:00.000Z",
        },
      ],
      ["nodes", "n1", node("n1")],
      ["nodes", "n2", node("n2")],
      [
        "messages",
        "m1",
        {
          id: "m1",
          senderNodeId: "n1",
          recipientNodeId: "n2",
          createdAt: "2026-01-01T00:00:01.000Z",
          messageType: "chat",
          payload: { kem_algorithm: "ML-KEM-768", ciphertext: { $textFile: stored(Buffer.from(ciphertext)) } },
          readByRecipient: false,
        },
      ],
      [
        "documents",
        "d1",
        {
          id: "d1",
          ownerId: "u1",
          ownerNodeId: "n1",
          filename: "old.txt",
          contentType: "text/plain",
          size: 60_000,
          sha256: "0".repeat(64),
          status: "encrypted",
          folderId: null,
          createdAt: "2026-01-01T00:00:02.000Z",
          updatedAt: "2026-01-01T00:00:02.000Z",
          contentNonce: "bm9uY2Vub25jZW5v",
          contentBase64: { $bytesFile: stored(envelope) },
          ownerCopy: { recipient_node_id: "n1", ...copy, created_at: "2026-01-01T00:00:02.000Z" },
          serviceCopy: copy,
          shares: [],
        },
      ],
      ["meta", "counters", { lastTime: Date.parse("2026-01-01T00:00:02.000Z"), nodeCount: 2 }],
      ["meta", "serviceKeys", { publicKey: "c2VydmljZQ==", secretKey: { $bytes: "c2VjcmV0" } }],
    ].map((line) => (typeof line === "string" ? line : JSON.stringify(line)));
    writeFileSync(legacy(), `${lines.join("\n")}\n`);
    return { ciphertext, envelope: envelope.toString("latin1") };
  }

  it("is imported once, then renamed aside with its contents", async () => {
    const { ciphertext, envelope } = writeLegacyState();
    const check = async (api: ReturnType<typeof serviceClient>) => {
      const token = (await api.login("old@example.org", "password1")).body.access_token as string;
      expect(token).toEqual(expect.any(String));
      const message = await api.call("GET", "/api/mesh/messages/m1?node_id=n2", undefined, { token });
      expect(message.body.message.ciphertext).toBe(ciphertext);
      const download = await api.call("GET", "/api/documents/d1/download-kvale", undefined, { token });
      expect(download.body.content_encryption.ciphertext).toBe(envelope);
    };
    await withService(
      async (api, lines, service) => {
        expect(lines).toEqual([expect.stringMatching(/^imported the state file .* renamed to .*\.imported-/)]);
        expect(recordsOf(service.state as never).serviceKem().publicKey).toBe("c2VydmljZQ==");
        await check(api);
      },
      { legacyStateFile: legacy() },
    );
    const names = readdirSync(join(dir, "state"));
    expect(names.filter((name) => name.startsWith("core-service.jsonl")).sort()).toEqual([
      expect.stringMatching(/^core-service\.jsonl\.imported-[^.]*$/),
      expect.stringMatching(/^core-service\.jsonl\.imported-.*\.contents$/),
    ]);
    await withService(
      async (api, lines) => {
        expect(lines).toEqual([]);
        await check(api);
      },
      { legacyStateFile: legacy() },
    );
  });

  it.each([
    ["garbage", () => writeFileSync(legacy(), "not a state file\n")],
    [
      "a content file cut short",
      () => {
        writeLegacyState();
        const contents = `${legacy()}.contents`;
        const name = readdirSync(contents)[0];
        writeFileSync(join(contents, name), readFileSync(join(contents, name)).subarray(0, 10));
      },
    ],
  ])("that cannot be read (%s) is reported and left where it is", async (_case, write) => {
    mkdirSync(join(dir, "state"), { recursive: true });
    write();
    const before = readFileSync(legacy());
    await withService(
      async (api, lines) => {
        expect(lines).toEqual([expect.stringMatching(/could not be imported .* left as it is/)]);
        expect((await api.register("ana@example.org", "ana", "password1")).status).toBe(201);
      },
      { legacyStateFile: legacy() },
    );
    expect(readFileSync(legacy())).toEqual(before);
  });
});
