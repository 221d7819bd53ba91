#pragma once

#include <cstdint>
#include <vector>

namespace kv {

// The product icon drawn at `size` x `size` pixels, RGBA rows: a rounded
// navy tile with a violet-to-sky ring around a green core.
std::vector<std::uint8_t> draw_product_icon(int size);

}  // namespace kv
