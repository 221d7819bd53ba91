// Rounds of concurrent registrations, messages, uploads and deletions against
// the stand-in in a child process, killed with SIGKILL at a random moment and
// started again on the same database: every write answered 2xx before the kill
// must be there after it, and every acknowledged deletion must stay done.
import { type ChildProcess, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { account, type Client, enrolledNode, messageBody, upload } from "./fixtures";
import { serviceClient } from "./serviceClient";

export interface CrashOptions {
  folder: string;
  rounds: number;
  // Concurrent clients during a round.
  workers?: number;
  // The kill comes at a random moment within this many milliseconds of the round's start.
  maxRunMs?: number;
}

export interface CrashReport {
  rounds: number;
  acknowledged: number;
  lost: string[];
  undeleted: string[];
}

interface Running {
  child: ChildProcess;
  api: Client;
}

const root = fileURLToPath(new URL("../../..", import.meta.url));

async function start(database: string): Promise<Running> {
  const child = spawn(
    process.execPath,
    ["--import", "tsx", "tools/core-service/main.ts", "--state-file", database, "--test-controls"],
    { cwd: root, env: { ...process.env, PORT: "0" }, stdio: ["ignore", "pipe", "inherit"], detached: true },
  );
  const url = await new Promise<string>((resolve, reject) => {
    let seen = "";
    child.stdout?.on("data", (chunk: Buffer) => {
      seen += chunk.toString();
      const match = /listening on (\S+)/.exec(seen);
      if (match) resolve(match[1]);
    });
    child.once("exit", (code) => reject(new Error(`the service exited with ${code}`)));
  });
  return { child, api: serviceClient({ url } as never) };
}

function kill(running: Running): Promise<void> {
  return new Promise((resolve) => {
    if (running.child.exitCode !== null || running.child.signalCode !== null) return resolve();
    running.child.once("exit", () => resolve());
    process.kill(-(running.child.pid ?? 0), "SIGKILL");
  });
}

/** What was acknowledged; the deletions of entries still waiting for their answer are unknown either way. */
class Ledger {
  readonly nicknames = new Set<string>();
  readonly messages = new Set<string>();
  readonly documents = new Set<string>();
  readonly deletedMessages = new Set<string>();
  readonly deletedDocuments = new Set<string>();
  readonly deleting = new Set<string>();

  get count(): number {
    return (
      this.nicknames.size +
      this.messages.size +
      this.documents.size +
      this.deletedMessages.size +
      this.deletedDocuments.size
    );
  }
}

interface Owner {
  token: string;
  sender: string;
  recipient: string;
}

async function work(api: Client, owner: Owner, ledger: Ledger, stop: { now: boolean }, worker: number) {
  const pick = <T>(items: Set<T>) => [...items][Math.floor(Math.random() * items.size)];
  const auth = { token: owner.token };
  for (let step = 0; !stop.now; step += 1) {
    const choice = Math.random();
    try {
      if (choice < 0.1) {
        const nickname = `u${worker}_${randomBytes(5).toString("hex")}`;
        const answer = await api.register(`${nickname}@example.org`, nickname, "password one");
        if (answer.status === 201) ledger.nicknames.add(nickname);
      } else if (choice < 0.55) {
        const answer = await api.call("POST", "/api/mesh/send", messageBody(owner.sender, owner.recipient), auth);
        if (answer.status === 201) ledger.messages.add(answer.body.message.id);
      } else if (choice < 0.75) {
        const answer = await upload(api, owner.token, owner.sender, randomBytes(2048 + step * 31));
        if (answer.status === 201) ledger.documents.add(answer.body.document.id);
      } else if (choice < 0.9 && ledger.messages.size > ledger.deletedMessages.size + ledger.deleting.size) {
        const id = pick(ledger.messages);
        if (ledger.deletedMessages.has(id) || ledger.deleting.has(id)) continue;
        ledger.deleting.add(id);
        const answer = await api.call("DELETE", `/api/mesh/messages/${id}?node_id=${owner.sender}`, undefined, auth);
        if (answer.status === 200) {
          ledger.deletedMessages.add(id);
          ledger.deleting.delete(id);
        }
      } else if (ledger.documents.size > ledger.deletedDocuments.size + ledger.deleting.size) {
        const id = pick(ledger.documents);
        if (ledger.deletedDocuments.has(id) || ledger.deleting.has(id)) continue;
        ledger.deleting.add(id);
        const answer = await api.call("DELETE", `/api/documents/${id}`, undefined, auth);
        if (answer.status === 200) {
          ledger.deletedDocuments.add(id);
          ledger.deleting.delete(id);
        }
      }
    } catch {
      // The kill: whatever had no answer yet counts for nothing.
      return;
    }
  }
}

async function verify(api: Client, owner: Owner, ledger: Ledger, report: CrashReport): Promise<void> {
  const auth = { token: owner.token };
  for (const nickname of ledger.nicknames) {
    const answer = await api.call("GET", `/api/auth/check-nickname?nickname=${nickname}`);
    if (answer.body.available !== false) report.lost.push(`account ${nickname}`);
  }
  for (const id of ledger.messages) {
    if (ledger.deleting.has(id)) continue;
    const answer = await api.call("GET", `/api/mesh/messages/${id}?node_id=${owner.sender}`, undefined, auth);
    if (ledger.deletedMessages.has(id) && answer.status !== 404) report.undeleted.push(`message ${id}`);
    if (!ledger.deletedMessages.has(id) && answer.status !== 200) report.lost.push(`message ${id}`);
  }
  const listed = (await api.call("GET", "/api/documents/list", undefined, auth)).body.documents as {
    id: string;
    status: string;
  }[];
  const status = new Map(listed.map((document) => [document.id, document.status]));
  for (const id of ledger.documents) {
    if (ledger.deleting.has(id)) continue;
    if (!status.has(id)) report.lost.push(`document ${id}`);
    else if (ledger.deletedDocuments.has(id) && status.get(id) !== "deleted") report.undeleted.push(`document ${id}`);
    else if (!ledger.deletedDocuments.has(id) && status.get(id) !== "encrypted") report.lost.push(`document ${id}`);
  }
}

export async function crashRounds(options: CrashOptions): Promise<CrashReport> {
  const database = join(options.folder, "core-service.sqlite");
  const report: CrashReport = { rounds: 0, acknowledged: 0, lost: [], undeleted: [] };
  let running = await start(database);
  try {
    const token = await account(running.api, "owner");
    const owner: Owner = {
      token,
      sender: await enrolledNode(running.api, "owner", token),
      recipient: await enrolledNode(running.api, "owner", token),
    };
    const total = new Ledger();
    for (let round = 0; round < options.rounds; round += 1) {
      const ledger = new Ledger();
      const stop = { now: false };
      const workers = Array.from({ length: options.workers ?? 4 }, (_, worker) =>
        work(running.api, owner, ledger, stop, worker),
      );
      await new Promise((resolve) => setTimeout(resolve, 50 + Math.random() * (options.maxRunMs ?? 400)));
      await kill(running);
      stop.now = true;
      await Promise.all(workers);
      running = await start(database);
      await verify(running.api, owner, ledger, report);
      report.rounds += 1;
      report.acknowledged += ledger.count;
      for (const name of ["nicknames", "messages", "documents", "deletedMessages", "deletedDocuments"] as const) {
        for (const entry of ledger[name]) total[name].add(entry);
      }
      for (const id of ledger.deleting) total.deleting.add(id);
    }
    // Once more over everything, so a later round cannot have undone an earlier one.
    await verify(running.api, owner, total, report);
  } finally {
    await kill(running);
  }
  report.lost = [...new Set(report.lost)];
  report.undeleted = [...new Set(report.undeleted)];
  return report;
}
