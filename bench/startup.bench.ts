// Start-up to the page's first script message, and the memory (PSS) of the whole app (host, web
// process, network process) 2 s after it and again after a spell idle on the first screen,
// against a bare WebKitGTK window measured the same way in the same run. Needs a display (run
// inside scripts/desktop-session.sh).
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { levelsOf, sampleAppMemory } from "./appMemory";
import { benchRuns, benchSize, loadAverage, ratio, repeated, runsHeading, smoke, spreadText } from "./figures";

const root = resolve(import.meta.dirname, "..");
const programs = {
  app: join(root, "build/test/kestravale-desktop-probe"),
  bare: join(root, "build/test/bare-webkit-window"),
};
const idleSeconds = benchSize("KV_BENCH_IDLE_SECONDS", 30, 3);
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

interface Launch {
  startupMs: number;
  /** The whole app's PSS 2 s after the first message, in MiB. */
  earlyMiB: number;
  /** The whole app's PSS after the idle spell, and each process's, in MiB. */
  idleMiB: number;
  hostMiB: number;
  webMiB: number;
  networkMiB: number;
  /** The whole app's resident memory summed over its processes after the idle spell, and its highest over the launch, in MiB. */
  residentMiB: number;
  peakMiB: number;
}

async function measure(binary: string, idleMs: number): Promise<Launch> {
  const home = mkdtempSync(join(tmpdir(), "kv-bench-"));
  const env = { ...process.env, XDG_CONFIG_HOME: home, XDG_DATA_HOME: home, XDG_CACHE_HOME: home };
  const started = process.hrtime.bigint();
  const child = spawn(binary, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  const ended = new Promise((done) => child.once("exit", done));
  const memory = await sampleAppMemory(child.pid as number);
  try {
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
    await sleep(2000);
    const early = levelsOf(await memory.read());
    await sleep(Math.max(0, idleMs - 2000));
    const idle = levelsOf(await memory.read());
    return {
      startupMs,
      earlyMiB: early.pssMiB,
      idleMiB: idle.pssMiB,
      hostMiB: idle.hostMiB,
      webMiB: idle.webMiB,
      networkMiB: idle.networkMiB,
      residentMiB: idle.residentMiB,
      peakMiB: idle.residentPeakMiB,
    };
  } finally {
    memory.stop();
    child.kill("SIGTERM");
    await ended;
    rmSync(home, { recursive: true, force: true });
  }
}

// warm the file cache for both
if (!smoke) {
  await measure(programs.bare, 2000);
  await measure(programs.app, 2000);
}
const runs = await repeated(benchRuns, async () => {
  const bare = await measure(programs.bare, idleSeconds * 1000);
  const app = await measure(programs.app, idleSeconds * 1000);
  return { bare, app };
});
const column = (side: "app" | "bare", key: keyof Launch) => runs.map((run) => run[side][key]);
const ratios = (key: keyof Launch) => runs.map((run) => ratio(run.app[key], run.bare[key]));

console.log(runsHeading("start-up and the whole app's memory (PSS of host, web and network process)", benchRuns));
console.log("  the app has its page painted on the CPU (its own setting); the bare window keeps WebKit's defaults");
console.log(`  ${"".padEnd(24)} first message ms     PSS 2 s MiB   PSS ${idleSeconds} s idle MiB   RSS sum peak MiB`);
for (const [name, side] of [
  ["kestravale-desktop", "app"],
  ["bare WebKitGTK window", "bare"],
] as const) {
  console.log(
    `  ${name.padEnd(24)} ${spreadText(column(side, "startupMs"), 0).padStart(16)} ${spreadText(column(side, "earlyMiB")).padStart(16)}` +
      ` ${spreadText(column(side, "idleMiB")).padStart(20)} ${spreadText(column(side, "peakMiB")).padStart(20)}`,
  );
  console.log(
    `    after ${idleSeconds} s, each process: host ${spreadText(column(side, "hostMiB"))} MiB, ` +
      `web ${spreadText(column(side, "webMiB"))} MiB, network ${spreadText(column(side, "networkMiB"))} MiB`,
  );
}
console.log(`  ratio start-up              ${spreadText(ratios("startupMs"), 2)}x (target <= 1.3x)`);
console.log(`  ratio memory after 2 s      ${spreadText(ratios("earlyMiB"), 2)}x`);
console.log(`  ratio memory after ${idleSeconds} s idle ${spreadText(ratios("idleMiB"), 2)}x (target <= 1.25x)`);
// PSS splits shared pages among every process that maps them, other programs' WebKit processes too;
// the sum of resident sizes does not depend on what else runs on the machine.
console.log(
  `  ratio resident memory summed over the processes after ${idleSeconds} s idle ${spreadText(ratios("residentMiB"), 2)}x`,
);
console.log(`  at the end: ${loadAverage()}`);
