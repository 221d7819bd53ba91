// The memory sampler, a process of its own so that the benchmark's event loop (which also runs the
// proxy the window's requests go through) never delays a sample. Every 50 ms it reads the resident
// memory of the app's host and of each process under it (cheap to read, so short peaks are caught
// even on a loaded machine), and keeps each one's peak and the peak of their sum. PSS, which walks
// every mapping, is read when asked. Asked by message: "mark" starts a new step from the present
// level; "read" answers the step's figures.
import { readFileSync, readdirSync } from "node:fs";
import { setPriority } from "node:os";

export type Role = "host" | "web" | "network" | "other";
const roles: Role[] = ["host", "web", "network", "other"];

export interface MemoryReading {
  /** The summed resident memory at the mark, its highest since and its latest, in bytes. */
  baseline: number;
  peak: number;
  current: number;
  /** Each role's resident memory at the mark, its own peak since and its latest, in bytes. */
  roles: Record<Role, { baseline: number; peak: number; current: number }>;
  /** The proportional memory (PSS) now, summed and by role, in bytes. */
  pss: { total: number; roles: Record<Role, number> };
  /** The longest time between two samples since the mark, in ms. */
  longestGapMs: number;
  samples: number;
}

const root = Number(process.argv[2]);
const intervalMs = 50;
const pageBytes = 4096;

function parentOf(pid: string): number {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
}

function roleOf(pid: number): Role {
  if (pid === root) return "host";
  try {
    const name = readFileSync(`/proc/${pid}/comm`, "utf8");
    if (name.startsWith("WebKitWebProces")) return "web";
    if (name.startsWith("WebKitNetworkPr")) return "network";
  } catch {
    // ended meanwhile
  }
  return "other";
}

/** The host and every process under it. */
function processes(): Map<number, Role> {
  const parents = new Map<number, number>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      parents.set(Number(entry), parentOf(entry));
    } catch {
      // ended meanwhile
    }
  }
  const found = new Map<number, Role>([[root, "host"]]);
  const stack = [root];
  while (stack.length) {
    const parent = stack.pop() as number;
    for (const [child, of] of parents) {
      if (of !== parent || found.has(child)) continue;
      found.set(child, roleOf(child));
      stack.push(child);
    }
  }
  return found;
}

function residentOf(pid: number): number {
  try {
    return Number(readFileSync(`/proc/${pid}/statm`, "utf8").split(" ")[1]) * pageBytes;
  } catch {
    return 0;
  }
}

function pssOf(pid: number): number {
  try {
    return Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))?.[1] ?? 0) * 1024;
  } catch {
    return 0;
  }
}

function byRole(read: (pid: number) => number): { total: number; roles: Record<Role, number> } {
  const sums = { host: 0, web: 0, network: 0, other: 0 };
  for (const [pid, role] of tracked) sums[role] += read(pid);
  return { total: roles.reduce((sum, role) => sum + sums[role], 0), roles: sums };
}

// A sample costs microseconds: ahead of the busy processes it measures, it keeps to its schedule.
try {
  setPriority(-10);
} catch {
  // without the right to, it runs at the usual priority
}

let tracked = processes();
let tick = 0;
let last = performance.now();
let reading: MemoryReading;

function mark() {
  tracked = processes();
  const level = byRole(residentOf);
  reading = {
    baseline: level.total,
    peak: level.total,
    current: level.total,
    roles: Object.fromEntries(
      roles.map((role) => [role, { baseline: level.roles[role], peak: level.roles[role], current: level.roles[role] }]),
    ) as MemoryReading["roles"],
    pss: byRole(pssOf),
    longestGapMs: 0,
    samples: 1,
  };
  last = performance.now();
}

mark();
setInterval(() => {
  const now = performance.now();
  reading.longestGapMs = Math.max(reading.longestGapMs, now - last);
  last = now;
  // the network process starts at the first request: the tree is walked again every second
  if (++tick % 20 === 0) tracked = processes();
  const level = byRole(residentOf);
  reading.samples += 1;
  reading.current = level.total;
  reading.peak = Math.max(reading.peak, level.total);
  for (const role of roles) {
    reading.roles[role].current = level.roles[role];
    reading.roles[role].peak = Math.max(reading.roles[role].peak, level.roles[role]);
  }
}, intervalMs);

process.on("message", (message: { type: "mark" | "read"; id: number }) => {
  if (message.type === "mark") mark();
  else reading.pss = byRole(pssOf);
  process.send?.({ id: message.id, reading });
});
process.on("disconnect", () => process.exit(0));
