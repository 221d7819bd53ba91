import { directBulkPhases, vaultBulkPhases } from "./benchmarks";

// One large run per process: its memory peak is measured over the process before the file existed.
const [mode, sizeText] = process.argv.slice(2);
const size = Number(sizeText);
const collect = () => (globalThis as { gc?: () => void }).gc?.();
const rss = () => process.memoryUsage.rss();

collect();
const baseline = rss();
const run = mode === "vault" ? vaultBulkPhases : directBulkPhases;
const phases = await run(size, collect);
const peakBytes = process.resourceUsage().maxRSS * 1024 - baseline;
process.stdout.write(JSON.stringify({ phases, peakBytes }) + "\n");
