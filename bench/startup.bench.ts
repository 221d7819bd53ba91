// Start-up to the page's first script message, and the memory (PSS) of the
// host with its WebKit processes, against a bare WebKitGTK window measured
// in the same run. Needs a display (run inside scripts/desktop-session.sh).
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const root = resolve(import.meta.dirname, "..");
const programs = {
  app: join(root, "build/test/kestravale-desktop-probe"),
  bare: join(root, "build/test/bare-webkit-window"),
};
const rounds = Number(process.env.KV_BENCH_ROUNDS ?? 5);

function childrenOf(pid: number): number[] {
  const out: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch {
      // process ended meanwhile
    }
  }
  return out;
}

function pssKiB(pid: number): number {
  let total = 0;
  const stack = [pid];
  while (stack.length) {
    const p = stack.pop()!;
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      total += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // process ended meanwhile
    }
    stack.push(...childrenOf(p));
  }
  return total;
}

async function measure(binary: string): Promise<{ startupMs: number; pssMiB: number }> {
  const home = mkdtempSync(join(tmpdir(), "kv-bench-"));
  const env = { ...process.env, XDG_CONFIG_HOME: home, XDG_DATA_HOME: home, XDG_CACHE_HOME: home };
  const started = process.hrtime.bigint();
  const child = spawn(binary, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  const startupMs = await new Promise<number>((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`${binary}: no page message within 30 s`)), 30_000);
    let text = "";
    child.stderr.on("data", (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes("kv-probe first-message")) {
        clearTimeout(timer);
        done(Number(process.hrtime.bigint() - started) / 1e6);
      }
    });
    child.once("exit", (code) => fail(new Error(`${binary} exited with ${code}`)));
  });
  await new Promise((r) => setTimeout(r, 2000));
  const pssMiB = pssKiB(child.pid!) / 1024;
  child.kill("SIGTERM");
  await new Promise((r) => child.once("exit", r));
  return { startupMs, pssMiB };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const results = {
  app: [] as { startupMs: number; pssMiB: number }[],
  bare: [] as { startupMs: number; pssMiB: number }[],
};
await measure(programs.bare); // warm the file cache for both
await measure(programs.app);
for (let i = 0; i < rounds; i++) {
  results.bare.push(await measure(programs.bare));
  results.app.push(await measure(programs.app));
}
const row = (name: string, xs: { startupMs: number; pssMiB: number }[]) => ({
  name,
  startupMs: median(xs.map((x) => x.startupMs)),
  pssMiB: median(xs.map((x) => x.pssMiB)),
});
const app = row("kestravale-desktop", results.app);
const bare = row("bare WebKitGTK window", results.bare);
console.log(`start-up and memory, median of ${rounds} runs`);
for (const r of [app, bare]) {
  console.log(
    `  ${r.name.padEnd(24)} first page message ${r.startupMs.toFixed(0).padStart(6)} ms   PSS ${r.pssMiB.toFixed(1).padStart(7)} MiB`,
  );
}
console.log(`  ratio start-up ${(app.startupMs / bare.startupMs).toFixed(2)}x (target <= 1.3x)`);
console.log(`  ratio memory   ${(app.pssMiB / bare.pssMiB).toFixed(2)}x (target <= 1.2x)`);
