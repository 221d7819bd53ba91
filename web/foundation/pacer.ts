// Long byte work is cut into slices; between slices the page gets the thread back
// so that a 200 MiB file never freezes the window.
const sliceBudgetMs = 8;

function nextTurn(): Promise<void> {
  if (typeof setImmediate === "function") return new Promise((resolve) => setImmediate(resolve));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Yields to the event loop once the current slice has used up its time budget. */
export class Pacer {
  private sliceStart = performance.now();

  async step(): Promise<void> {
    if (performance.now() - this.sliceStart < sliceBudgetMs) return;
    await nextTurn();
    this.sliceStart = performance.now();
  }
}

/** Calls `visit` on consecutive slices of `bytes`, yielding between slices once their time is up. */
export async function forEachSliceOf(
  bytes: Uint8Array,
  size: number,
  visit: (slice: Uint8Array, offset: number) => unknown,
): Promise<void> {
  const pacer = new Pacer();
  for (let offset = 0; offset < bytes.length; offset += size) {
    await visit(bytes.subarray(offset, offset + size), offset);
    await pacer.step();
  }
}

/** Zero-fills `bytes` a slice at a time: wiping hundreds of megabytes at once would hold the page. */
export function wipeInSlices(bytes: Uint8Array): Promise<void> {
  return forEachSliceOf(bytes, 8 << 20, (slice) => slice.fill(0));
}
