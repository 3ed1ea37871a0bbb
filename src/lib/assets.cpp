#include "lib/assets.hpp"

#include <brotli/decode.h>

#include <array>

namespace vorna::shell {
namespace {

const EmbeddedFile* find(std::span<const EmbeddedFile> table, std::string_view key) {
  for (const EmbeddedFile& file : table)
    if (file.key == key) return &file;
  return nullptr;
}

}  // namespace

std::string asset_key(std::string_view path) {
  if (path.empty()) return "/index.html";
  if (path.front() == '/') return std::string(path);
  return "/" + std::string(path);
}

std::string_view asset_content_type(std::string_view key) {
  if (key.ends_with(".html")) return "text/html; charset=utf-8";
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".js")) return "text/javascript";
  return "application/octet-stream";
}

AssetResponse serve_asset(std::span<const EmbeddedFile> table, std::string_view path) {
  const std::string key = asset_key(path);
  const EmbeddedFile* file = nullptr;
  for (const std::string& candidate : std::array{key, key + ".html", key + "/index.html", std::string("/index.html")})
    if ((file = find(table, candidate)) != nullptr) break;
  if (file == nullptr) return {404, "text/plain", "Not found"};

  std::string body(file->raw_size, '\0');
  std::size_t size = body.size();
  const bool decoded = BrotliDecoderDecompress(file->bytes.size(), file->bytes.data(), &size,
                                               reinterpret_cast<std::uint8_t*>(body.data())) == BROTLI_DECODER_RESULT_SUCCESS;
  if (!decoded || size != file->raw_size) return {500, "text/plain", "Damaged asset " + std::string(file->key)};
  return {200, std::string(asset_content_type(file->key)), std::move(body)};
}

}  // namespace vorna::shell
