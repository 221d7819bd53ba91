// The memory of the app's WebKit web processes, read from /proc.
import { readFileSync, readdirSync } from "node:fs";

function descendants(pid: number): number[] {
  const parents = new Map<number, number>();
  for (const entry of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // the process ended meanwhile
    }
  }
  const found: number[] = [];
  const stack = [pid];
  while (stack.length) {
    const parent = stack.pop() as number;
    for (const [child, of] of parents) {
      if (of !== parent) continue;
      stack.push(child);
      found.push(child);
    }
  }
  return found;
}

/** Resident memory of the app's WebKit web processes, in bytes. */
export function webProcessBytes(appPid: number): number {
  let total = 0;
  for (const pid of descendants(appPid)) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces")) continue;
      total += Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0) * 1024;
    } catch {
      // the process ended meanwhile
    }
  }
  return total;
}

function pssOf(pid: number): number {
  try {
    return Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))?.[1] ?? 0) * 1024;
  } catch {
    // the process ended meanwhile
    return 0;
  }
}

/** Proportional memory (PSS) of the host and every process it started, WebKit's included, in bytes. */
export function appPssBytes(appPid: number): number {
  return [appPid, ...descendants(appPid)].reduce((total, pid) => total + pssOf(pid), 0);
}
