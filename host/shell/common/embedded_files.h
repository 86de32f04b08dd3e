#pragma once
// The front end built into the program: every file the client build wrote, Brotli-compressed.
// The table itself is generated at build time (embed/embed_front_end.cpp).

#include <cstddef>
#include <span>
#include <string_view>

namespace tamsell::shell {

struct EmbeddedFile {
  std::string_view path;       // URL path under the app origin, e.g. "/index.html"
  std::string_view mime_type;  // Content-Type to answer with
  const unsigned char* data;   // Brotli stream
  std::size_t size;
  std::size_t original_size;  // size once decompressed
};

std::span<const EmbeddedFile> embedded_files();

}  // namespace tamsell::shell
