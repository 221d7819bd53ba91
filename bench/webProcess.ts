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

function isWebProcess(pid: number): boolean {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces");
  } catch {
    return false;
  }
}

function residentOf(pid: number): number {
  try {
    return Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0) * 1024;
  } catch {
    // the process ended meanwhile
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

/**
 * The app's processes, found once: reading all of /proc on every sample would hold the benchmark's
 * own event loop, and with it the proxy the window's requests go through.
 */
export function appProcesses(appPid: number) {
  const all = [appPid, ...descendants(appPid)];
  const web = all.filter(isWebProcess);
  return {
    /** Resident memory of the WebKit web processes, in bytes. */
    webBytes: () => web.reduce((total, pid) => total + residentOf(pid), 0),
    /** Proportional memory (PSS) of the host and every process it started, in bytes. */
    pssBytes: () => all.reduce((total, pid) => total + pssOf(pid), 0),
  };
}

/** Resident memory of the app's WebKit web processes, in bytes. */
export function webProcessBytes(appPid: number): number {
  return appProcesses(appPid).webBytes();
}
