// A voice note stopped from the page after 60 s of real PulseAudio capture (a sine source as the
// microphone), reply included, against the page round trip of a small voice command timed over a
// batch in the same run; with the memory the whole app took meanwhile. Runs three times.
import { execFileSync } from "node:child_process";
import { type MemoryPeaks, peaksOf, peaksText } from "./appMemory";
import { benchRuns, benchSize, ratio, repeated, runsHeading, spreadText, whyNot } from "./figures";
import { inSampledWindow } from "./windowMeasure";

const seconds = benchSize("KV_BENCH_VOICE_SECONDS", 60, 1);
const levelCalls = 200;
const pactl = (...args: string[]) =>
  execFileSync("pactl", args, { stdio: ["ignore", "pipe", "pipe"] })
    .toString()
    .trim();

let previousSource = "";
let module = "";
try {
  previousSource = pactl("get-default-source");
  module = pactl("load-module", "module-sine-source", "source_name=kv_bench_tone", "frequency=440", "rate=48000");
  pactl("set-default-source", "kv_bench_tone");
} catch (error) {
  console.log(`voice stop could not run: no PulseAudio sound server with a sine source (${whyNot(error)})`);
  process.exit(0);
}

type Figures = { stop: number; level: number; base64: number; duration: number; memory: MemoryPeaks };

async function once(): Promise<Figures> {
  return inSampledWindow(async (app, memory) => {
    await app.driver.manage().setTimeouts({ script: (seconds + 60) * 1000 });
    await memory.mark();
    const result = (await app.driver.executeAsyncScript(
      `const [seconds, levelCalls, done] = arguments;
     const host = window.__KESTRAVALE__;
     (async () => {
       await host.invoke("voice_record_start");
       // The page's clock is coarse (1 ms): the reference is a batch's mean.
       for (let i = 0; i < 10; i++) await host.invoke("voice_record_level");
       const batch = performance.now();
       for (let i = 0; i < levelCalls; i++) await host.invoke("voice_record_level");
       const level = (performance.now() - batch) / levelCalls;
       await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
       const start = performance.now();
       const reply = await host.invoke("voice_record_stop");
       const stop = performance.now() - start;
       done({ stop, level, base64: reply.wav_base64.length, duration: reply.duration_sec });
     })().catch((e) => done({ error: String(e) }));`,
      seconds,
      levelCalls,
    )) as Omit<Figures, "memory"> & { error?: string };
    if (result.error) throw new Error(result.error);
    return { ...result, memory: peaksOf(await memory.read()) };
  });
}

try {
  const runs = await repeated(benchRuns, once);
  const column = (key: Exclude<keyof Figures, "memory">) => runs.map((run) => run[key]);
  console.log(
    runsHeading(`voice note stopped from the page after ${runs[0].duration} s of PulseAudio capture`, benchRuns),
  );
  console.log(`  stop with its reply: ${spreadText(column("stop"))} ms (target under 150 ms)`);
  console.log(`  reply: ${(runs[0].base64 / 1048576).toFixed(2)} MiB of base64`);
  console.log(
    `  reference, voice_record_level round trip (mean of ${levelCalls}): ${spreadText(column("level"), 3)} ms; ` +
      `ratio ${spreadText(
        runs.map((run) => ratio(run.stop, run.level)),
        1,
      )}`,
  );
  console.log(`  memory over the recording: ${peaksText(runs.map((run) => run.memory))}`);
} finally {
  pactl("set-default-source", previousSource);
  pactl("unload-module", module);
}
