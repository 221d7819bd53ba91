// The same pseudo-random bytes in Node and in the page (xorshift32), so that nothing large crosses WebDriver.
export const fillSource = `(size) => {
  const words = new Uint32Array(Math.ceil(size / 4));
  let x = 2463534242;
  for (let i = 0; i < words.length; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; words[i] = x >>> 0; }
  return new Uint8Array(words.buffer, 0, size);
}`;

export const fill = (0, eval)(fillSource) as (size: number) => Uint8Array;
