#include "front_end.h"

#include <brotli/decode.h>

#include <stdexcept>

namespace tamsell::shell {

namespace {
constexpr std::string_view kStartPage = "/index.html";
}

FrontEnd::FrontEnd(std::span<const EmbeddedFile> files) {
  for (const auto& file : files) files_.emplace(file.path, &file);
  if (find(kStartPage) == nullptr) throw std::runtime_error("the embedded front end has no start page");
}

const EmbeddedFile* FrontEnd::find(std::string_view path) const {
  if (path.empty() || path == "/") path = kStartPage;
  const auto found = files_.find(path);
  return found == files_.end() ? nullptr : found->second;
}

std::optional<std::string> FrontEnd::contents(const EmbeddedFile& file) {
  std::string out(file.original_size, '\0');
  std::size_t size = out.size();
  const auto status =
      BrotliDecoderDecompress(file.size, file.data, &size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != file.original_size) return std::nullopt;
  return out;
}

}  // namespace tamsell::shell
