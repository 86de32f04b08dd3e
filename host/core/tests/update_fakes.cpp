#include "update_fakes.h"

#include <cstdlib>
#include <stdexcept>

#include "test_support.h"

namespace tamsell::test {
namespace {

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::size_t at = 0;
  for (; at + 2 < bytes.size(); at += 3) {
    const auto group = (static_cast<unsigned char>(bytes[at]) << 16) |
                       (static_cast<unsigned char>(bytes[at + 1]) << 8) |
                       static_cast<unsigned char>(bytes[at + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 63];
  }
  if (at + 1 == bytes.size()) {
    const auto group = static_cast<unsigned char>(bytes[at]) << 16;
    text += std::string{kAlphabet[(group >> 18) & 63], kAlphabet[(group >> 12) & 63], '=', '='};
  } else if (at + 2 == bytes.size()) {
    const auto group =
        (static_cast<unsigned char>(bytes[at]) << 16) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
    text += std::string{kAlphabet[(group >> 18) & 63], kAlphabet[(group >> 12) & 63],
                        kAlphabet[(group >> 6) & 63], '='};
  }
  return text;
}

MinisignFixture::MinisignFixture(std::filesystem::path dir)
    : dir_(std::move(dir)), prepared_(prepared_dir()) {}

std::optional<std::filesystem::path> MinisignFixture::prepared_dir() {
  const char* named = std::getenv("TAMSELL_MINISIGN_FIXTURES");
  if (named == nullptr || named[0] == '\0') return std::nullopt;
  return std::filesystem::path(named);
}

bool MinisignFixture::available() {
  if (prepared_dir()) return true;
#ifdef _WIN32
  return false;
#else
  return std::system("command -v minisign >/dev/null 2>&1") == 0;
#endif
}

std::string MinisignFixture::prepared_signature(const std::string& name, const std::string& data, bool legacy,
                                                const std::string& trusted_comment) const {
  // <label>.<key>.<hashed|legacy>.<n>.minisig, told apart by the trusted comment inside.
  const std::string kind = "." + name + (legacy ? ".legacy." : ".hashed.");
  const std::string wanted = "\ntrusted comment: " + trusted_comment + "\n";
  for (const auto& entry : std::filesystem::directory_iterator(*prepared_)) {
    if (entry.path().extension() != ".data" || read_text(entry.path()) != data) continue;
    const std::string prefix = entry.path().stem().string() + kind;
    for (const auto& signature : std::filesystem::directory_iterator(*prepared_)) {
      const std::string file = signature.path().filename().string();
      if (file.rfind(prefix, 0) != 0 || signature.path().extension() != ".minisig") continue;
      const std::string text = read_text(signature.path());
      if (text.find(wanted) != std::string::npos) return base64(text);
    }
  }
  throw std::runtime_error("no prepared signature by " + name + (legacy ? " (legacy)" : "") + " with \"" +
                           trusted_comment + "\" over these " + std::to_string(data.size()) +
                           " bytes: add it to minisign_fixtures.sh");
}

std::string MinisignFixture::make_key(const std::string& name) {
  if (prepared_) return base64(read_text(*prepared_ / (name + ".pub")));
  run("minisign -G -W -p " + quoted(dir_ / (name + ".pub")) + " -s " + quoted(dir_ / (name + ".sec")) +
      " </dev/null >/dev/null 2>&1");
  return base64(read_text(dir_ / (name + ".pub")));
}

std::string MinisignFixture::sign(const std::string& name, const std::string& data, bool legacy,
                                  const std::string& trusted_comment) {
  if (prepared_) return prepared_signature(name, data, legacy, trusted_comment);
  const auto file = dir_ / ("data-" + std::to_string(counter_++));
  write_bytes(file, platform::Bytes(data.begin(), data.end()));
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(dir_ / (name + ".sec")) + " -m " +
      quoted(file) + " -t " + quoted(std::filesystem::path(trusted_comment)) + " </dev/null >/dev/null 2>&1");
  return base64(read_text(file.string() + ".minisig"));
}

}  // namespace tamsell::test
