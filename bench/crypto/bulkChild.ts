import { directBulkPhases, vaultBulkPhases } from "./benchmarks";

// One bulk run per process, so that its memory figures are its own.
const [mode, sizeText] = process.argv.slice(2);
const size = Number(sizeText);
const collect = () => (globalThis as { gc?: () => void }).gc?.();
const rss = () => process.memoryUsage.rss();

collect();
const baseline = rss();
const run = mode === "vault" ? vaultBulkPhases : directBulkPhases;
const phases = await run(size, rss, collect);
const peakBytes = process.resourceUsage().maxRSS * 1024 - baseline;
process.stdout.write(JSON.stringify({ phases, peakBytes }) + "\n");
