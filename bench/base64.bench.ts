// The client's base64 codec in Node against Buffer's built-in codec.
import { describeFigures, runBase64Benchmark } from "./base64Body";
import { benchSize, loadAverage } from "./figures";

const sizeBytes = benchSize("KV_BENCH_BASE64_BYTES", 200 * 1024 * 1024, 1024 * 1024);
const figures = runBase64Benchmark(
  {
    name: "Buffer",
    encode: (bytes) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length).toString("base64"),
    decode: (text) => Buffer.from(text, "base64"),
  },
  sizeBytes,
);
for (const line of describeFigures(`Node ${process.version}`, figures)) console.log(line);
console.log(`  ${loadAverage()}`);
