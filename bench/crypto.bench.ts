// Crypto vault benchmarks in Node: per-operation medians of the post-quantum primitives, one
// message send, a page of ten messages, and a large KestraSend file sent and opened, each beside
// a reference measured in the same run.
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { createMLDSA65 } from "@oqs/liboqs-js/sig";
import { messageRows, primitiveRows } from "./crypto/benchmarks";
import { benchSize, loadAverage } from "./figures";
import { type BulkRun, describeBulk, formatRowRuns } from "./crypto/report";

const liboqs = await createMLDSA65();
const dsaReference = {
  name: "liboqs (WebAssembly)",
  keygen: () => liboqs.generateKeyPair(),
  sign: (message: Uint8Array, secretKey: Uint8Array) => liboqs.sign(message, secretKey),
  verify: (message: Uint8Array, signature: Uint8Array, publicKey: Uint8Array) =>
    liboqs.verify(message, signature, publicKey),
};
const iterations = benchSize("KV_BENCH_ITERATIONS", 15, 1);
console.log(`Crypto vault in Node; ${loadAverage()}`);
console.log(
  formatRowRuns("Post-quantum primitives in Node, median per operation", [
    await primitiveRows(iterations, dsaReference),
  ]),
);
liboqs.destroy();
console.log(formatRowRuns("\nMessages in Node, median", [await messageRows(iterations)]));

const mib = benchSize("KV_BENCH_FILE_MIB", 200, 1);
const size = mib * 1024 * 1024;
const child = fileURLToPath(new URL("./crypto/bulkChild.ts", import.meta.url));
// each large run in its own process, so that its memory figures are its own
const runBulk = (mode: string): BulkRun =>
  JSON.parse(
    execFileSync(process.execPath, ["--expose-gc", "--import", "tsx", child, mode, String(size)], {
      encoding: "utf8",
      maxBuffer: 1 << 20,
    }),
  );
const title = `\nKestraSend file of ${mib} MiB in Node: the vault against the direct way`;
for (const line of describeBulk(title, size, [runBulk("vault")], [runBulk("direct")])) console.log(line);
