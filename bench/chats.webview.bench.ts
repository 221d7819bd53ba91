// The chat tab in the web view's engine, inside the real window: showing a conversation after the poll that brings
// 10 new messages (decryption pass and render) against the bare decryption of the same messages, and one poll's
// render of a chat list of 200 peers and 50 groups against plain rows of the same count.
import { launchApp } from "../tests/e2e/app-harness";
import { pageScript } from "./pageScript";

const script = await pageScript(new URL("./chats/page.ts", import.meta.url));
type Figures = {
  conversation: { shownMs: number; bareMs: number };
  list: { tabMs: number; rowsMs: number };
};

const app = await launchApp();
try {
  await app.driver.manage().setTimeouts({ script: 600_000 });
  const result = (await app.driver.executeAsyncScript(
    `const [script, done] = arguments;
     try {
       (0, eval)(script);
       globalThis.kvChatBenchmark().then(done, (error) => done({ error: String(error) }));
     } catch (error) {
       done({ error: String(error) });
     }`,
    script,
  )) as Figures | { error: string };
  if ("error" in result) throw new Error(result.error);
  const { conversation, list } = result;
  const ms = (value: number) => `${value.toFixed(1).padStart(7)} ms`;
  console.log("conversation of 10 new messages after the poll that brings them, median of 9");
  console.log(`  bare decryption of the 10 (reference)   ${ms(conversation.bareMs)}`);
  console.log(
    `  decryption pass and render              ${ms(conversation.shownMs)}  ratio ${(conversation.shownMs / conversation.bareMs).toFixed(2)}x`,
  );
  console.log("chat list of 200 peers and 50 groups, one poll's render, median of 41");
  console.log(`  plain rows of the same count (reference) ${ms(list.rowsMs)}`);
  console.log(
    `  chat tab                                 ${ms(list.tabMs)}  ratio ${(list.tabMs / list.rowsMs).toFixed(2)}x`,
  );
} finally {
  await app.close();
}
