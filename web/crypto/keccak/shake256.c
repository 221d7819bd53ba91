// SHAKE256 (FIPS 202) absorbing in bulk, for the ML-DSA message representative of texts that run to
// hundreds of megabytes: compiled to WebAssembly, the permutation works on 64-bit lanes instead of
// the 32-bit halves a script must use, and hashes a few times faster than a script can.
// The page copies each slice into `input` and calls `absorb`; `finish` pads and writes 64 bytes of
// output. One instance hashes one text at a time.
#include <stddef.h>
#include <stdint.h>

enum { rate = 136, input_size = 1 << 20, output_size = 64 };

static const uint64_t round_constants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL,
    0x000000000000808BULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008AULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000AULL,
    0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

static inline uint64_t rol(uint64_t x, unsigned s) { return (x << s) | (x >> (64 - s)); }

// Rotation offsets of rho, by lane index x + 5y.
static const unsigned rotations[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                                       25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};

static inline uint64_t rotated(uint64_t x, unsigned s) { return s == 0 ? x : rol(x, s); }

// Keccak-f[1600]: theta, rho and pi, chi, iota over 24 rounds. Every loop has a constant count,
// so the compiler unrolls them and keeps the lanes in locals.
static void permute(uint64_t *a) {
  for (int round = 0; round < 24; round++) {
    uint64_t c[5], b[25];
#pragma clang loop unroll(full)
    for (int x = 0; x < 5; x++) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma clang loop unroll(full)
    for (int x = 0; x < 5; x++) {
      uint64_t d = c[(x + 4) % 5] ^ rol(c[(x + 1) % 5], 1);
#pragma clang loop unroll(full)
      for (int y = 0; y < 25; y += 5) a[x + y] ^= d;
    }
#pragma clang loop unroll(full)
    for (int x = 0; x < 5; x++)
#pragma clang loop unroll(full)
      for (int y = 0; y < 5; y++) b[y + 5 * ((2 * x + 3 * y) % 5)] = rotated(a[x + 5 * y], rotations[x + 5 * y]);
#pragma clang loop unroll(full)
    for (int y = 0; y < 25; y += 5)
#pragma clang loop unroll(full)
      for (int x = 0; x < 5; x++) a[x + y] = b[x + y] ^ (~b[(x + 1) % 5 + y] & b[(x + 2) % 5 + y]);
    a[0] ^= round_constants[round];
  }
}

static uint64_t state[25];
static uint8_t pending[rate];
static size_t pending_length;
static uint8_t input[input_size];
static uint8_t output[output_size];

uint8_t *input_buffer(void) { return input; }
uint8_t *output_buffer(void) { return output; }
size_t input_capacity(void) { return input_size; }

static void absorb_block(const uint8_t *block) {
  for (int i = 0; i < rate / 8; i++) {
    uint64_t lane = 0;
    for (int j = 7; j >= 0; j--) lane = (lane << 8) | block[8 * i + j];
    state[i] ^= lane;
  }
  permute(state);
}

void reset(void) {
  for (int i = 0; i < 25; i++) state[i] = 0;
  for (int i = 0; i < rate; i++) pending[i] = 0;
  pending_length = 0;
}

void absorb(size_t length) {
  const uint8_t *at = input;
  if (length > input_size) length = input_size;
  if (pending_length > 0) {
    while (pending_length < rate && length > 0) {
      pending[pending_length++] = *at++;
      length--;
    }
    if (pending_length < rate) return;
    absorb_block(pending);
    pending_length = 0;
  }
  for (; length >= rate; at += rate, length -= rate) absorb_block(at);
  while (length > 0) {
    pending[pending_length++] = *at++;
    length--;
  }
}

// Pads with the SHAKE domain bits, squeezes 64 bytes (less than one block), then forgets the text.
void finish(void) {
  for (size_t i = pending_length; i < rate; i++) pending[i] = 0;
  pending[pending_length] ^= 0x1F;
  pending[rate - 1] ^= 0x80;
  absorb_block(pending);
  for (int i = 0; i < output_size / 8; i++)
    for (int j = 0; j < 8; j++) output[8 * i + j] = (uint8_t)(state[i] >> (8 * j));
  for (int i = 0; i < 25; i++) state[i] = 0;
  for (int i = 0; i < input_size; i++) input[i] = 0;
  pending_length = 0;
}
