// The state file: a restart finds the same accounts, a crash during a write
// loses nothing that was written before, an unreadable file is moved aside.
import { spawn } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { startCoreService } from "./server";
import { serviceClient } from "./testing/serviceClient";

let dir: string;
let file: string;

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "kv-core-state-"));
  file = join(dir, "state", "core-service.jsonl");
});

// The service started in its own process group, stopped whatever way its test ends.
let group: number | undefined;
function killGroup(): void {
  try {
    if (group) process.kill(-group, "SIGKILL");
  } catch {
    // Already gone.
  }
  group = undefined;
}

afterEach(() => {
  killGroup();
  rmSync(dir, { recursive: true, force: true });
});

async function withService<T>(run: (api: ReturnType<typeof serviceClient>, lines: string[]) => Promise<T>) {
  const lines: string[] = [];
  const service = await startCoreService({ port: 0, stateFile: file, announce: (line) => lines.push(line) });
  try {
    return await run(serviceClient(service), lines);
  } finally {
    await service.close();
  }
}

describe("state file", () => {
  it("carries accounts, tokens, contacts and large contents over a restart, owner-only", async () => {
    const long = "è".repeat(70_000);
    const token = await withService(async (api) => {
      await api.register("ana@example.org", "ana", "password1");
      await api.register("bea@example.org", "bea", "password1");
      const body = {
        first_name: long,
        last_name: "R",
        email: "cid@example.org",
        nickname: "cid",
        password: "password1",
      };
      expect((await api.call("POST", "/api/auth/register", body)).status).toBe(201);
      const ana = (await api.login("ana@example.org", "password1")).body.access_token as string;
      expect((await api.call("POST", "/api/friends/request", { nickname: "bea" }, { token: ana })).status).toBe(201);
      return ana;
    });
    const contents = `${file}.contents`;
    expect(readdirSync(join(dir, "state")).sort()).toEqual(["core-service.jsonl", "core-service.jsonl.contents"]);
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(statSync(contents).mode & 0o777).toBe(0o700);
    expect(readdirSync(contents)).toHaveLength(1);
    expect(statSync(join(contents, readdirSync(contents)[0])).mode & 0o777).toBe(0o600);
    expect(readFileSync(file, "utf8")).not.toContain(long);

    await withService(async (api, lines) => {
      expect(lines).toEqual([]);
      expect((await api.call("GET", "/api/auth/me", undefined, { token })).body.email).toBe("ana@example.org");
      expect((await api.login("bea@example.org", "password1")).status).toBe(200);
      expect((await api.register("ana@example.org", "ana2", "password1")).status).toBe(409);
      const friends = await api.call("GET", "/api/friends/list", undefined, { token });
      expect(JSON.stringify(friends.body)).toContain("bea");
      const cid = (await api.login("cid@example.org", "password1")).body.access_token as string;
      expect((await api.call("GET", "/api/auth/me", undefined, { token: cid })).body.first_name).toBe(long);
      expect((await api.call("DELETE", "/api/auth/account", undefined, { token: cid })).status).toBe(200);
    });
    // A content nobody names any more is gone with the next snapshot.
    expect(readdirSync(contents)).toEqual([]);
  });

  it.each([
    ["garbage", "not a snapshot\n"],
    [
      "a cut-off record",
      `${JSON.stringify({ format: "kestravale-core-service-snapshot", version: 1 })}\n["users","x",{"id"\n`,
    ],
    ["an empty file", ""],
  ])("moves %s aside, says so and starts empty", async (_case, content) => {
    mkdirSync(join(dir, "state"));
    writeFileSync(file, content);
    await withService(async (api, lines) => {
      expect(lines).toHaveLength(1);
      expect(lines[0]).toMatch(/could not be read .* moved to .*unreadable-.* starts empty/);
      expect((await api.register("ana@example.org", "ana", "password1")).status).toBe(201);
    });
    const names = readdirSync(join(dir, "state"));
    const aside = names.find((name) => name.includes(".unreadable-"));
    expect(aside && readFileSync(join(dir, "state", aside), "utf8")).toBe(content);
  });

  it("keeps the last whole snapshot when the process is killed during a write", async () => {
    const child = spawn("npx", ["tsx", "tools/core-service/main.ts", "--state-file", file], {
      env: { ...process.env, PORT: "0" },
      stdio: ["ignore", "pipe", "inherit"],
      detached: true,
    });
    // npx runs the service in a child of its own: the whole group goes at once.
    group = child.pid;
    let caught = false;
    try {
      const url = await new Promise<string>((resolve, reject) => {
        let seen = "";
        child.stdout.on("data", (chunk: Buffer) => {
          seen += chunk.toString();
          const match = /listening on (\S+)/.exec(seen);
          if (match) resolve(match[1]);
        });
        child.once("exit", (code) => reject(new Error(`exited with ${code}`)));
      });
      const api = serviceClient({ url } as never);
      await api.register("ana@example.org", "ana", "password1");
      await expect.poll(() => statSync(file, { throwIfNoEntry: false }) !== undefined).toBe(true);
      const writing = () =>
        [join(dir, "state"), `${file}.contents`].some((folder) =>
          (existsSync(folder) ? readdirSync(folder) : []).some((name) => name.endsWith(".tmp")),
        );
      // Large records make each write long enough to be caught in the middle of one.
      const padding = "p".repeat(900_000);
      for (let round = 0; round < 40 && !caught; round += 1) {
        const body = { first_name: padding, last_name: "R", email: `u${round}@example.org`, nickname: `user${round}` };
        await api.call("POST", "/api/auth/register", { ...body, password: "password1" });
        for (let look = 0; look < 400 && !caught; look += 1) {
          if (writing()) {
            killGroup();
            caught = true;
          } else {
            await new Promise((resolve) => setImmediate(resolve));
          }
        }
      }
      expect(caught).toBe(true);
    } finally {
      killGroup();
    }
    await withService(async (api, lines) => {
      expect(lines).toEqual([]);
      expect((await api.login("ana@example.org", "password1")).status).toBe(200);
    });
    expect(readdirSync(join(dir, "state")).filter((name) => name.endsWith(".tmp"))).toEqual([]);
    expect(readdirSync(`${file}.contents`).filter((name) => name.endsWith(".tmp"))).toEqual([]);
  }, 60_000);
});
