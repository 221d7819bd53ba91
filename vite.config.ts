import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

const coreBaseUrl = process.env.KV_CORE_BASE_URL ?? "http://127.0.0.1:8787";

// One page, one style sheet, one script: the host embeds exactly these three files.
// The development server passes the page's API requests on to the core service,
// under the service's own host name (it refuses any other).
const coreProxy = { "/api": { target: coreBaseUrl, changeOrigin: true } };

export default defineConfig({
  root: "web",
  base: "/",
  plugins: [react(), tailwindcss()],
  server: { host: "localhost", port: 1420, strictPort: true, proxy: coreProxy },
  preview: { host: "localhost", port: 1420, strictPort: true, proxy: coreProxy },
  worker: { format: "es" },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  define: {
    __CORE_BASE_URL__: JSON.stringify(coreBaseUrl),
  },
  test: {
    root: ".",
    include: ["web/**/*.test.ts", "web/**/*.test.tsx", "tools/**/*.test.ts"],
    environment: "node",
    passWithNoTests: true,
    // Only stops a hung test: a few large-file and compile tests take seconds on two loaded cores.
    testTimeout: 60_000,
  },
});
