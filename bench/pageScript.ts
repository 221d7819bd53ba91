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
    // The app ships React's production build; the development build would be measured otherwise. The
    // core's address is a build constant of the app; the pages measured here never reach a core.
    define: { "process.env.NODE_ENV": '"production"', __CORE_BASE_URL__: '"http://127.0.0.1"' },
  });
  return bundle.outputFiles[0].text;
}
