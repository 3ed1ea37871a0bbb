#include "lib/page_extension/utf16.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorna::shell {
namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

// The number of ASCII bytes at in[0..size) before the first other byte, each written to out as
// a code unit: JSON text is mostly ASCII, so whole blocks go at once while they are.
std::size_t copy_ascii(const unsigned char* in, std::size_t size, char16_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= size) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const unsigned others = static_cast<unsigned>(_mm_movemask_epi8(block));
    if (others != 0) {
      const std::size_t ascii = static_cast<std::size_t>(std::countr_zero(others));
      for (std::size_t k = 0; k < ascii; ++k) out[i + k] = in[i + k];
      return i + ascii;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(block, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(block, zero));
    i += 16;
  }
#endif
  std::uint64_t word = 0;
  while (i + sizeof word <= size && (std::memcpy(&word, in + i, sizeof word), (word & high_bits) == 0)) {
    for (std::size_t k = 0; k < sizeof word; ++k) out[i + k] = in[i + k];
    i += sizeof word;
  }
  while (i < size && in[i] < 0x80) {
    out[i] = in[i];
    ++i;
  }
  return i;
}

struct Form {
  std::size_t length;
  std::uint32_t bits;     // of the lead byte
  std::uint32_t minimum;  // smaller code points have a shorter form
};

std::optional<Form> form_of(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return Form{2, lead & 0x1FU, 0x80};
  if (lead >= 0xE0 && lead <= 0xEF) return Form{3, lead & 0x0FU, 0x800};
  if (lead >= 0xF0 && lead <= 0xF4) return Form{4, lead & 0x07U, 0x10000};
  return std::nullopt;  // a continuation byte, C0, C1 or F5 and above
}

}  // namespace

std::optional<std::size_t> utf8_to_utf16(std::string_view text, char16_t* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  std::size_t n = 0;
  while (i < size) {
    const std::size_t ascii = copy_ascii(in + i, size - i, out + n);
    i += ascii;
    n += ascii;
    if (i == size) break;
    const unsigned char lead = in[i];
    const auto form = form_of(lead);
    if (!form || size - i < form->length) return std::nullopt;
    std::uint32_t point = form->bits;
    for (std::size_t k = 1; k < form->length; ++k) {
      const unsigned char next = in[i + k];
      if ((next & 0xC0U) != 0x80U) return std::nullopt;
      point = (point << 6) | (next & 0x3FU);
    }
    if (point < form->minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
    if (point >= 0x10000) {
      point -= 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 + (point >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (point & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(point);
    }
    i += form->length;
  }
  return n;
}

}  // namespace vorna::shell
