import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// In development the page sends its requests to its own origin; these go on to the core service.
const coreProxy = { "/api": { target: process.env.KV_CORE_PROXY ?? "http://127.0.0.1:8787", changeOrigin: true } };

// One page, one style sheet, one script: the host embeds exactly these three files.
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
    __CORE_BASE_URL__: JSON.stringify(process.env.KV_CORE_BASE_URL ?? "http://127.0.0.1:8787"),
  },
  test: {
    root: ".",
    include: ["web/**/*.test.ts", "web/**/*.test.tsx", "tools/**/*.test.ts"],
    environment: "node",
    passWithNoTests: true,
  },
});
