import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { createMLDSA65 } from "@oqs/liboqs-js/sig";
import { type BulkPhase, messageRows, primitiveRows } from "./benchmarks";
import { formatRows } from "./measure";

// Crypto vault benchmarks in Node: per-operation medians, one message send, a page of ten
// messages, and a large KestraSend file, each beside a reference measured in the same run.

const liboqs = await createMLDSA65();
const dsaReference = {
  name: "liboqs (WebAssembly)",
  keygen: () => liboqs.generateKeyPair(),
  sign: (message: Uint8Array, secretKey: Uint8Array) => liboqs.sign(message, secretKey),
  verify: (message: Uint8Array, signature: Uint8Array, publicKey: Uint8Array) =>
    liboqs.verify(message, signature, publicKey),
};

console.log(formatRows("Post-quantum primitives, median per operation", await primitiveRows(60, dsaReference)));
liboqs.destroy();
console.log(formatRows("\nMessages, median", await messageRows(20)));

const mib = Number(process.env.KV_BENCH_FILE_MIB ?? 200);
const size = mib * 1024 * 1024;
const child = fileURLToPath(new URL("./bulkChild.ts", import.meta.url));
const runBulk = (mode: string): { phases: BulkPhase[]; peakBytes: number } =>
  JSON.parse(
    execFileSync(
      process.execPath,
      ["--expose-gc", "--max-old-space-size=8192", "--import", "tsx", child, mode, String(size)],
      {
        encoding: "utf8",
        maxBuffer: 1 << 20,
      },
    ),
  );
const vault = runBulk("vault");
const direct = runBulk("direct");

console.log(
  `\nKestraSend file of ${mib} MiB: the vault (slices that yield, WebCrypto) against the direct one-piece way`,
);
const times = (value: number) => `${(value / size).toFixed(2)}x the file`;
const longest = (phase: BulkPhase, prefix = "") =>
  Math.max(0, ...phase.steps.filter((step) => step.step.startsWith(prefix)).map((step) => step.longestBlockMs));
const total = (phase: BulkPhase) => phase.steps.reduce((sum, step) => sum + step.ms, 0);
vault.phases.forEach((ours, i) => {
  const theirs = direct.phases[i];
  console.log(`  ${ours.phase}`);
  for (const step of ours.steps) {
    console.log(
      `    ${step.step.padEnd(44)} ${step.ms.toFixed(0).padStart(7)} ms, longest block ${step.longestBlockMs.toFixed(1)} ms`,
    );
  }
  for (const step of theirs.steps) {
    console.log(
      `    direct: ${step.step.padEnd(36)} ${step.ms.toFixed(0).padStart(7)} ms, longest block ${step.longestBlockMs.toFixed(1)} ms`,
    );
  }
  console.log(
    `    total ${total(ours).toFixed(0)} ms, direct ${total(theirs).toFixed(0)} ms, ratio ${(total(ours) / total(theirs)).toFixed(2)}`,
  );
  console.log(
    `    longest block in the vault's steps ${longest(ours, "vault").toFixed(1)} ms, in all steps ${longest(ours).toFixed(1)} ms; ` +
      `direct ${longest(theirs).toFixed(1)} ms, ratio ${(longest(ours, "vault") / longest(theirs)).toFixed(3)}`,
  );
  console.log(`    extra memory (sampled) ${times(ours.extraMemoryBytes)}, direct ${times(theirs.extraMemoryBytes)}`);
});
console.log(
  `  peak memory of the run over the empty process: vault ${times(vault.peakBytes)}, direct ${times(direct.peakBytes)}, ` +
    `ratio ${(vault.peakBytes / direct.peakBytes).toFixed(2)}`,
);
