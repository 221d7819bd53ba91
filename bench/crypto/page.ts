// Page entry of the crypto benchmarks for the web view's engine: the same bodies as in Node,
// handed back to the caller as plain data.
import { directBulkPhases, messageRows, primitiveRows, vaultBulkPhases } from "./benchmarks";

(
  globalThis as { kvCryptoBenchmark?: (mode: string, sizeBytes: number, iterations: number) => Promise<unknown> }
).kvCryptoBenchmark = async (mode, sizeBytes, iterations) => {
  if (mode === "rows") return { primitives: await primitiveRows(iterations), messages: await messageRows(iterations) };
  return { phases: await (mode === "vault" ? vaultBulkPhases : directBulkPhases)(sizeBytes) };
};
