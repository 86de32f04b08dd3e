#pragma once
// The embedded front end as a shell serves it: files looked up by URL path, decompressed on
// request. The table itself is generated at build time for each shell (embed/).

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/common/embedded_files.h"

namespace tamsell::shell {

class FrontEnd {
 public:
  // Throws std::runtime_error when the table has no start page ("/index.html").
  explicit FrontEnd(std::span<const EmbeddedFile> files);

  // The file for a URL path ("/" and "" mean the start page), or nullptr.
  const EmbeddedFile* find(std::string_view path) const;

  // The file's bytes, decompressed; std::nullopt when the stream is damaged.
  static std::optional<std::string> contents(const EmbeddedFile& file);

 private:
  std::map<std::string_view, const EmbeddedFile*, std::less<>> files_;
};

}  // namespace tamsell::shell
