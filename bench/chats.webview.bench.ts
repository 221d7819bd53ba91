// The chat tab in the web view's engine, inside the real window: showing a conversation after the poll that brings
// 10 new messages (decryption pass and render) against the bare decryption of the same messages, and one poll's
// render of a chat list of 200 peers and 50 groups against plain rows of the same count. Runs three times.
import { type MemoryPeaks, peaksOf, peaksText } from "./appMemory";
import { benchRuns, benchSize, ratio, repeated, runsHeading, spreadText } from "./figures";
import { pageScript } from "./pageScript";
import { inSampledWindow } from "./windowMeasure";

const script = await pageScript(new URL("./chats/page.ts", import.meta.url));
const conversationRuns = benchSize("KV_BENCH_CONVERSATIONS", 9, 1);
const listRuns = benchSize("KV_BENCH_LIST_RENDERS", 41, 1);
type Figures = {
  conversation: { shownMs: number; bareMs: number };
  list: { tabMs: number; rowsMs: number };
  memory: MemoryPeaks;
};

async function once(): Promise<Figures> {
  return inSampledWindow(async (app, memory) => {
    await app.driver.manage().setTimeouts({ script: 600_000 });
    await memory.mark();
    const result = (await app.driver.executeAsyncScript(
      `const [script, conversations, renders, done] = arguments;
     try {
       (0, eval)(script);
       globalThis.kvChatBenchmark(conversations, renders).then(done, (error) => done({ error: String(error) }));
     } catch (error) {
       done({ error: String(error) });
     }`,
      script,
      conversationRuns,
      listRuns,
    )) as Omit<Figures, "memory"> | { error: string };
    if ("error" in result) throw new Error(result.error);
    return { ...result, memory: peaksOf(await memory.read()) };
  });
}

const runs = await repeated(benchRuns, once);
const ms = (values: number[]) => `${spreadText(values).padStart(20)} ms`;
const conversation = runs.map((run) => run.conversation);
const list = runs.map((run) => run.list);
console.log(runsHeading("chat tab in the web view", benchRuns));
console.log(`conversation of 10 new messages after the poll that brings them, median of ${conversationRuns} per run`);
console.log(`  bare decryption of the 10 (reference)   ${ms(conversation.map((c) => c.bareMs))}`);
console.log(
  `  decryption pass and render              ${ms(conversation.map((c) => c.shownMs))}  ratio ${spreadText(
    conversation.map((c) => ratio(c.shownMs, c.bareMs)),
    2,
  )}x`,
);
console.log(`chat list of 200 peers and 50 groups, one poll's render, median of ${listRuns} per run`);
console.log(`  plain rows of the same count (reference) ${ms(list.map((l) => l.rowsMs))}`);
console.log(
  `  chat tab                                 ${ms(list.map((l) => l.tabMs))}  ratio ${spreadText(
    list.map((l) => ratio(l.tabMs, l.rowsMs)),
    2,
  )}x`,
);
console.log(`  memory: ${peaksText(runs.map((run) => run.memory))}`);
