#pragma once

#include <cstdint>
#include <vector>

namespace kv {

// The product icon drawn at `size` x `size` pixels, RGBA rows: the app's
// shield with its check mark, sky blue on a rounded navy tile.
std::vector<std::uint8_t> draw_product_icon(int size);

}  // namespace kv
