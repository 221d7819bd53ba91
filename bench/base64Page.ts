// Page entry of the base64 benchmark: runs it with the engine's built-in codec
// as the reference and hands the figures to the caller.
import { builtInReference, runBase64Benchmark } from "./base64Body";

(globalThis as { kvBase64Benchmark?: (sizeBytes: number) => unknown }).kvBase64Benchmark = (sizeBytes: number) =>
  runBase64Benchmark(builtInReference(), sizeBytes);
