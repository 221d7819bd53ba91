// The memory sampler, a process of its own so that the benchmark's event loop (which also runs the
// proxy the window's requests go through) never delays a sample. Every 50 ms it reads the PSS of
// the app's host and of each process under it, and keeps each one's peak and the peak of their sum.
// Asked by message: "mark" starts a new step from the present level; "read" answers the step's
// figures.
import { readFileSync, readdirSync } from "node:fs";

export type Role = "host" | "web" | "network" | "other";

export interface MemoryReading {
  /** The sum at the mark, in bytes. */
  baseline: number;
  /** The highest sum seen since the mark, in bytes. */
  peak: number;
  /** The latest sum, in bytes. */
  current: number;
  /** Each role's level at the mark, its own peak since and its latest level, in bytes. */
  roles: Record<Role, { baseline: number; peak: number; current: number }>;
  /** The longest time between two samples since the mark, in ms. */
  longestGapMs: number;
  samples: number;
}

const root = Number(process.argv[2]);
const intervalMs = 50;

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

function pssOf(pid: number): number {
  try {
    return Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))?.[1] ?? 0) * 1024;
  } catch {
    return 0;
  }
}

const roles: Role[] = ["host", "web", "network", "other"];
let tracked = processes();
let tick = 0;
let last = performance.now();
let level = { total: 0, byRole: {} as Record<Role, number> };
let reading: MemoryReading;

function sample() {
  // the network process starts at the first request: the tree is walked again every second
  if (++tick % 20 === 0) tracked = processes();
  const byRole = { host: 0, web: 0, network: 0, other: 0 };
  for (const [pid, role] of tracked) byRole[role] += pssOf(pid);
  level = { total: roles.reduce((sum, role) => sum + byRole[role], 0), byRole };
}

function mark() {
  sample();
  reading = {
    baseline: level.total,
    peak: level.total,
    current: level.total,
    roles: Object.fromEntries(
      roles.map((role) => [
        role,
        { baseline: level.byRole[role], peak: level.byRole[role], current: level.byRole[role] },
      ]),
    ) as MemoryReading["roles"],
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
  sample();
  reading.samples += 1;
  reading.current = level.total;
  reading.peak = Math.max(reading.peak, level.total);
  for (const role of roles) {
    reading.roles[role].current = level.byRole[role];
    reading.roles[role].peak = Math.max(reading.roles[role].peak, level.byRole[role]);
  }
}, intervalMs);

process.on("message", (message: { type: "mark" | "read"; id: number }) => {
  if (message.type === "mark") mark();
  process.send?.({ id: message.id, reading });
});
process.on("disconnect", () => process.exit(0));
