// A voice note stopped from the page after 60 s of real PulseAudio capture (a sine source as the microphone), reply
// included, against the page round trip of a small voice command in the same run.
import { execFileSync } from "node:child_process";
import { launchApp } from "../tests/e2e/app-harness";

const seconds = Number(process.env.KV_BENCH_VOICE_SECONDS ?? 60);
const pactl = (...args: string[]) => execFileSync("pactl", args).toString().trim();
const previousSource = pactl("get-default-source");
const module = pactl("load-module", "module-sine-source", "source_name=kv_bench_tone", "frequency=440", "rate=48000");
pactl("set-default-source", "kv_bench_tone");
const app = await launchApp();
await app.driver.manage().setTimeouts({ script: (seconds + 60) * 1000 });
try {
  const result = (await app.driver.executeAsyncScript(
    `const [seconds, done] = arguments;
     const host = window.__KESTRAVALE__;
     (async () => {
       await host.invoke("voice_record_start");
       const levels = [];
       for (let i = 0; i < 20; i++) {
         const start = performance.now();
         await host.invoke("voice_record_level");
         levels.push(performance.now() - start);
       }
       levels.sort((a, b) => a - b);
       await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
       const start = performance.now();
       const reply = await host.invoke("voice_record_stop");
       const stop = performance.now() - start;
       done({ stop, level: levels[10], base64: reply.wav_base64.length, duration: reply.duration_sec });
     })().catch((e) => done({ error: String(e) }));`,
    seconds,
  )) as { stop: number; level: number; base64: number; duration: number; error?: string };
  if (result.error) throw new Error(result.error);
  console.log(`voice note stopped from the page after ${result.duration} s of PulseAudio capture`);
  console.log(`  stop with its reply: ${result.stop.toFixed(1)} ms (target under 150 ms)`);
  console.log(`  reply: ${(result.base64 / 1048576).toFixed(2)} MiB of base64`);
  console.log(
    `  reference, voice_record_level round trip: ${result.level.toFixed(2)} ms; ratio ${(result.stop / result.level).toFixed(1)}`,
  );
} finally {
  await app.close();
  pactl("set-default-source", previousSource);
  pactl("unload-module", module);
}
