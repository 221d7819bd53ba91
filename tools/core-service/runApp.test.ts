// `make run`'s script with a stand-in window: when the window closes, the
// service it started is gone with all its processes and the port is free; a
// service already on the port is used, said so in one line, and left running.
import { spawn } from "node:child_process";
import {
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { createServer, type Server } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { startCoreService } from "./server";

const repo = fileURLToPath(new URL("../..", import.meta.url));
let tree: string;

// The app stands in for the window: it waits for the service to answer, notes it, and closes.
const fakeApp = `#!/usr/bin/env bash
for _ in $(seq 300); do
  if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$PORT/api/auth/check-nickname?nickname=abc"; then
    echo answered > "$KV_SEEN"
    exit 0
  fi
  sleep 0.1
done
exit 1
`;

beforeEach(() => {
  tree = mkdtempSync(join(tmpdir(), "kv-run-app-"));
  mkdirSync(join(tree, "scripts"));
  for (const script of ["run-app.sh", "core-service.sh"]) {
    copyFileSync(join(repo, "scripts", script), join(tree, "scripts", script));
  }
  for (const shared of ["tools", "node_modules", "package.json"]) symlinkSync(join(repo, shared), join(tree, shared));
  mkdirSync(join(tree, "build", "release"), { recursive: true });
  writeFileSync(join(tree, "build", "release", "kestravale-desktop"), fakeApp, { mode: 0o755 });
});

afterEach(() => {
  // After a failure, the processes this test started (and only they) are ended before the tree goes.
  for (const [pid] of processesOf(tree)) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // Gone in the meantime.
    }
  }
  rmSync(tree, { recursive: true, force: true });
});

function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const probe: Server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = probe.address() as { port: number };
      probe.close(() => resolve(port));
    });
  });
}

function runApp(port: number): Promise<{ code: number | null; output: string }> {
  return new Promise((resolve) => {
    const child = spawn("bash", [join(tree, "scripts", "run-app.sh")], {
      env: {
        ...process.env,
        PORT: String(port),
        HOME: tree,
        XDG_DATA_HOME: join(tree, "data"),
        KV_SEEN: join(tree, "seen"),
      },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let output = "";
    child.stdout.on("data", (chunk: Buffer) => (output += chunk.toString()));
    child.stderr.on("data", (chunk: Buffer) => (output += chunk.toString()));
    child.on("exit", (code) => resolve({ code, output }));
  });
}

/** Processes whose command line names the test's tree (the service's state file is in it), as [pid, command]. */
function processesOf(folder: string): [number, string][] {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name) && Number(name) !== process.pid)
    .map((pid): [number, string] => {
      try {
        return [Number(pid), readFileSync(`/proc/${pid}/cmdline`, "utf8").replaceAll("\0", " ")];
      } catch {
        return [Number(pid), ""];
      }
    })
    .filter(([, line]) => line.includes(folder));
}

const portIsFree = (port: number) =>
  new Promise<boolean>((resolve) => {
    const probe = createServer()
      .once("error", () => resolve(false))
      .listen(port, "127.0.0.1", () => probe.close(() => resolve(true)));
  });

describe("scripts/run-app.sh", { timeout: 90_000 }, () => {
  it("stops the service it started, with all its processes, when the window closes", async () => {
    const port = await freePort();
    const { code, output } = await runApp(port);
    expect(code, output).toBe(0);
    expect(readFileSync(join(tree, "seen"), "utf8")).toBe("answered\n");
    expect(processesOf(tree)).toEqual([]);
    expect(await portIsFree(port)).toBe(true);
    // The service kept its state where `make run` keeps it.
    expect(readdirSync(join(tree, "data", "eu.kestravale.desktop"))).toContain("core-service.sqlite");
  });

  it("uses a service already on the port, says so in one line, and leaves it running", async () => {
    const running = await startCoreService({ port: 0, announce: () => {} });
    try {
      const { code, output } = await runApp(running.port);
      expect(code, output).toBe(0);
      expect(output.trim().split("\n")).toEqual([
        `run-app: a core service already answers on 127.0.0.1:${running.port}; the window uses it and leaves it running`,
      ]);
      expect(readFileSync(join(tree, "seen"), "utf8")).toBe("answered\n");
      expect(processesOf(tree)).toEqual([]);
      expect((await fetch(`${running.url}/api/auth/check-nickname?nickname=abc`)).status).toBe(200);
    } finally {
      await running.close();
    }
  });
});
