// During an active call between the window and a browser node: the call tick's share of the page thread and the
// syncs per second the window achieves, visible and minimised, against the 240 ms schedule. The page-thread time
// is measured as the capacity a probe loses once the call runs, against the same probe just before the call.
import { startCall, startVoicePair, whileMinimised } from "../tests/e2e/voicePair";
import { type MemoryPeaks, peaksOf, peaksText } from "./appMemory";
import { benchRuns, benchSize, ratio, repeated, runsHeading, spreadText } from "./figures";
import { sampleWindowMemory } from "./windowMeasure";

const windowMs = benchSize("KV_BENCH_CALL_MS", 10_000, 1_000);
const schedulePerSecond = 1000 / 240;
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs 2 ms slices of busy work back to back for `ms` and answers how many ran.
const probeScript = `
  const [ms, done] = arguments;
  const channel = new MessageChannel();
  const end = performance.now() + ms;
  let slices = 0;
  channel.port1.onmessage = () => {
    const start = performance.now();
    while (performance.now() - start < 2) {}
    slices += 1;
    if (performance.now() < end) channel.port2.postMessage(0);
    else done(slices);
  };
  channel.port2.postMessage(0);`;

type Figures = {
  visibleRate: number;
  minimisedRate: number;
  perTick: number | null;
  lostMs: number;
  idleSlices: number;
  memory: MemoryPeaks;
};

async function once(): Promise<Figures> {
  const pair = await startVoicePair();
  const memory = await sampleWindowMemory(pair.app);
  try {
    await pair.app.driver.manage().setTimeouts({ script: windowMs + 30_000 });
    const probe = async () => Number(await pair.app.driver.executeAsyncScript(probeScript, windowMs));
    const idleSlices = await probe();
    await memory.mark();
    await startCall(pair);
    await sleep(2000);
    const from = Date.now();
    const callSlices = await probe();
    const visibleRate = await pair.syncRate(from, Date.now());
    const minimisedRate = await whileMinimised(pair.app, async () => {
      await sleep(1000);
      const start = Date.now();
      await sleep(windowMs);
      return pair.syncRate(start, Date.now());
    });
    await pair.click("[data-testid=call-end]");
    const ticks = visibleRate * (windowMs / 1000);
    const lostMs = Math.max(0, idleSlices - callSlices) * 2;
    const peaks = peaksOf(await memory.read());
    return { visibleRate, minimisedRate, perTick: ratio(lostMs, ticks), lostMs, idleSlices, memory: peaks };
  } finally {
    memory.stop();
    await pair.close();
  }
}

const runs = await repeated(benchRuns, once);
const column = (key: Exclude<keyof Figures, "memory">) => runs.map((run) => run[key]);
const share = (key: "visibleRate" | "minimisedRate") => runs.map((run) => (100 * run[key]) / schedulePerSecond);
console.log(
  runsHeading(
    `call tick over ${windowMs / 1000} s windows (schedule ${schedulePerSecond.toFixed(2)} syncs/s)`,
    benchRuns,
  ),
);
console.log(
  `  visible:   ${spreadText(column("visibleRate"), 2)} syncs/s, ${spreadText(share("visibleRate"))}% of schedule (target 95%)`,
);
console.log(
  `  minimised: ${spreadText(column("minimisedRate"), 2)} syncs/s, ${spreadText(share("minimisedRate"))}% of schedule (target 95%)`,
);
console.log(
  `  page thread per tick: ${spreadText(column("perTick"), 2)} ms (${spreadText(column("lostMs"), 0)} ms of probe capacity lost; ` +
    `reference, probe capacity without a call: ${spreadText(
      runs.map((run) => run.idleSlices * 2),
      0,
    )} ms of ${windowMs} ms)`,
);
console.log(`  memory over the call: ${peaksText(runs.map((run) => run.memory))}`);
