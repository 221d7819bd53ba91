// The foundation's codecs and protected fallback storage in the real web view:
// its engine has built-in base64 methods that Node 20 lacks, and its key
// storage is what keeps the fallback key across restarts.
import { build } from "esbuild";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { fromBase64, toBase64 } from "../../web/foundation/codecs";
import { startTestCoreService } from "../../tools/core-service/testing/testService";
import { launchApp, repoRoot, type RunningApp } from "./app-harness";

let bundle = "";

beforeAll(async () => {
  const result = await build({
    stdin: {
      contents: `export * from "./web/foundation/codecs";
                 export { readProtected, writeProtected } from "./web/foundation/protectedStorage";`,
      resolveDir: repoRoot,
      loader: "ts",
    },
    bundle: true,
    format: "iife",
    globalName: "kvFoundation",
    platform: "browser",
    target: "es2022",
    write: false,
    logLevel: "warning",
  });
  bundle = result.outputFiles[0].text;
});

async function inPage<T>(app: RunningApp, body: string, ...args: unknown[]): Promise<T> {
  const answer = (await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [bundle, ...args] = arguments;
     if (!globalThis.kvFoundation) (0, eval)(bundle);
     const f = globalThis.kvFoundation;
     (async () => { ${body} })().then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    bundle,
    ...args,
  )) as { value?: T; error?: string };
  if (answer.error !== undefined) throw new Error(answer.error);
  return answer.value as T;
}

const decodeCases = [
  "YWJj",
  "YW\nJj",
  "data:text/plain;base64,YWJj",
  "YWJj====",
  "YWI",
  "YWJjZ",
  "YWJj=",
  "YW=Jj",
  "YQ=",
  "YR==",
  "Y===",
  "=",
  "==",
  "ab-_cd",
  "-_-_",
  " Y W J j ",
  "YWJj\u00e9",
  "YWJj\u0100",
  "data:YWJj",
  "data:a,data:b,YWJj",
  "",
];

describe("foundation in the web view", () => {
  let app: RunningApp | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  it("decodes and encodes exactly as the portable codec does", async () => {
    app = await launchApp();
    const decoded = await inPage<number[][]>(
      app,
      "return args[0].map((t) => Array.from(f.fromBase64(t)));",
      decodeCases,
    );
    expect(decoded).toEqual(decodeCases.map((text) => Array.from(fromBase64(text))));
    const lengths = [0, 1, 2, 3, 4, 5, 63, 64, 65, 100_000];
    const samples = lengths.map((n) => Array.from({ length: n }, (_, i) => (i * 131 + 7) & 255));
    const encoded = await inPage<string[]>(app, "return args[0].map((b) => f.toBase64(Uint8Array.from(b)));", samples);
    expect(encoded).toEqual(samples.map((bytes) => toBase64(Uint8Array.from(bytes))));
  });

  it("keeps protected values readable across a restart, and never in the clear", async () => {
    app = await launchApp();
    const home = app.home;
    const stored = await inPage<string>(
      app,
      `await f.writeProtected("kv_desktop_session", "token-in-the-clear");
       return localStorage.getItem("kv_desktop_session");`,
    );
    expect(stored).not.toContain("token-in-the-clear");
    await app.close();
    app = await launchApp({ home });
    expect(await inPage<string | null>(app, `return f.readProtected("kv_desktop_session");`)).toBe(
      "token-in-the-clear",
    );
  });

  it("reaches the stand-in core service across origins, preflight included", async () => {
    const service = await startTestCoreService();
    try {
      app = await launchApp();
      const answer = await inPage<{ status: number; body: unknown }>(
        app,
        `const response = await fetch(args[0] + "/api/auth/check-nickname?nickname=abc",
           { headers: { Authorization: "Bearer none", Accept: "application/json" } });
         return { status: response.status, body: await response.json() };`,
        service.url,
      );
      expect(answer).toEqual({ status: 200, body: { nickname: "abc", available: true } });
      expect(service.state.requestLog.list().map((entry) => entry.bearer)).toEqual(["none"]);
    } finally {
      await service.close();
    }
  });
});
