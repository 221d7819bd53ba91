import { fromBase64 } from "../foundation/codecs";
import { shake256Wasm } from "./keccak/shake256Wasm";

// SHAKE256 with 64 bytes of output for texts of hundreds of megabytes: the WebAssembly build of
// the permutation hashes a few times faster than a script. Each hash has an instance of its own,
// so that two signatures made at once never share a state.

interface KeccakExports {
  memory: WebAssembly.Memory;
  input_buffer(): number;
  output_buffer(): number;
  input_capacity(): number;
  reset(): void;
  absorb(length: number): void;
  finish(): void;
}

const outputLength = 64;
let compiled: WebAssembly.Module | undefined;

export class BulkShake256 {
  private readonly keccak: KeccakExports;

  constructor() {
    // small enough to compile at once on the page thread, and only once
    compiled ??= new WebAssembly.Module(fromBase64(shake256Wasm) as Uint8Array<ArrayBuffer>);
    this.keccak = new WebAssembly.Instance(compiled).exports as unknown as KeccakExports;
    this.keccak.reset();
  }

  update(bytes: Uint8Array): this {
    const { memory, absorb } = this.keccak;
    const capacity = this.keccak.input_capacity();
    const input = this.keccak.input_buffer();
    for (let at = 0; at < bytes.length; at += capacity) {
      const part = bytes.subarray(at, at + capacity);
      new Uint8Array(memory.buffer, input, part.length).set(part);
      absorb(part.length);
    }
    return this;
  }

  /** The 64-byte output; the instance forgets the text and must not be fed again. */
  digest(): Uint8Array {
    this.keccak.finish();
    return new Uint8Array(this.keccak.memory.buffer, this.keccak.output_buffer(), outputLength).slice();
  }
}
