import { build } from "esbuild";

/** One script for the web view's engine: the page entry with everything it imports. */
export async function pageScript(entry: URL): Promise<string> {
  const bundle = await build({
    entryPoints: [entry.pathname],
    bundle: true,
    format: "iife",
    platform: "browser",
    target: "es2022",
    write: false,
    logLevel: "warning",
    // The app ships React's production build; the development build would be measured otherwise.
    define: { "process.env.NODE_ENV": '"production"' },
  });
  return bundle.outputFiles[0].text;
}
