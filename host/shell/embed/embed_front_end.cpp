// Build-time generator: reads every file of the client build, Brotli-compresses it and writes
// a C++ source holding the table of common/embedded_files.h. Into the page it inserts the content
// policy, when its origins are given (first element of <head>, for a shell that cannot send it
// as a response header), and the scripts the desktop host adds in front of the page's own
// module script. The policy text is the one both shells use (common/content_policy.h).
//
//   tamsell_embed --out FILE.cpp --dir CLIENT_DIR
//                 [--app-origin ORIGIN --service-origin ORIGIN --service-authority HOST[:PORT]]
//                 [--head-script URL]... [--file URL=PATH]...

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/content_policy.h"
#include "mime_types.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path out;
  fs::path dir;
  std::string app_origin;
  std::string service_origin;
  std::string service_authority;
  std::vector<std::string> head_scripts;
  std::vector<std::pair<std::string, fs::path>> extra_files;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) throw std::runtime_error("missing value after " + flag);
    const std::string value = argv[++i];
    if (flag == "--out") {
      options.out = value;
    } else if (flag == "--dir") {
      options.dir = value;
    } else if (flag == "--app-origin") {
      options.app_origin = value;
    } else if (flag == "--service-origin") {
      options.service_origin = value;
    } else if (flag == "--service-authority") {
      options.service_authority = value;
    } else if (flag == "--head-script") {
      options.head_scripts.push_back(value);
    } else if (flag == "--file") {
      const auto eq = value.find('=');
      if (eq == std::string::npos || value[0] != '/') throw std::runtime_error("--file wants /URL=PATH");
      options.extra_files.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else {
      throw std::runtime_error("unknown option " + flag);
    }
  }
  if (options.out.empty() || options.dir.empty()) {
    throw std::runtime_error("--out and --dir are required");
  }
  if (!options.app_origin.empty() && (options.service_origin.empty() || options.service_authority.empty())) {
    throw std::runtime_error("--app-origin needs --service-origin and --service-authority");
  }
  return options;
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string escape_attribute(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The policy must come before anything it governs, so it opens <head>; the host's scripts
// go right before the page's first script, so tamsellHost exists when the client starts.
std::string prepare_page(std::string html, const Options& options) {
  const auto head = html.find("<head");
  const auto head_end = head == std::string::npos ? head : html.find('>', head);
  if (head_end == std::string::npos) throw std::runtime_error("index.html has no <head>");
  const std::string policy =
      options.app_origin.empty()
          ? std::string()
          : "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                escape_attribute(tamsell::shell::content_policy(options.app_origin, options.service_origin,
                                                                options.service_authority)) +
                "\">";
  html.insert(head_end + 1, policy);

  std::string scripts;
  for (const auto& url : options.head_scripts) scripts += "<script src=\"" + url + "\"></script>";
  const auto first_script = html.find("<script", head_end + 1 + policy.size());
  const auto head_close = html.find("</head>");
  const auto at = std::min(first_script, head_close);
  if (at == std::string::npos) throw std::runtime_error("index.html has no </head>");
  html.insert(at, scripts);
  return html;
}

std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void write_source(const fs::path& out_file, const std::map<std::string, std::string>& files) {
  std::ostringstream src;
  src << "// Generated by tamsell_embed from the client build; do not edit.\n"
         "#include \"shell/common/embedded_files.h\"\n\nnamespace tamsell::shell {\nnamespace {\n";
  std::size_t index = 0;
  std::vector<std::string> rows;
  for (const auto& [url, content] : files) {
    const std::string packed = compress(content);
    src << "const unsigned char kFile" << index << "[] = {";
    for (std::size_t i = 0; i < packed.size(); ++i) {
      if (i % 20 == 0) src << "\n";
      src << static_cast<unsigned>(static_cast<unsigned char>(packed[i])) << ",";
    }
    src << "\n};\n";
    rows.push_back("{" + cpp_string(url) + ", " + cpp_string(tamsell::embed::mime_type_for(url)) + ", kFile" +
                   std::to_string(index) + ", sizeof kFile" + std::to_string(index) + ", " +
                   std::to_string(content.size()) + "}");
    ++index;
  }
  src << "const EmbeddedFile kFiles[] = {\n";
  for (const auto& row : rows) src << "    " << row << ",\n";
  src << "};\n}  // namespace\n\nstd::span<const EmbeddedFile> embedded_files() { return kFiles; }\n\n"
         "}  // namespace tamsell::shell\n";

  // Written beside, then renamed: an interrupted run never leaves half a table behind.
  const fs::path partial = out_file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << src.str();
    if (!out) throw std::runtime_error("cannot write " + partial.string());
  }
  fs::rename(partial, out_file);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse_options(argc, argv);
    std::map<std::string, std::string> files;  // URL path -> content, sorted for stable output
    for (const auto& entry : fs::recursive_directory_iterator(options.dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string url = "/" + entry.path().lexically_relative(options.dir).generic_string();
      files[url] = read_all(entry.path());
    }
    const auto page = files.find("/index.html");
    if (page == files.end()) throw std::runtime_error("the client build wrote no index.html");
    page->second = prepare_page(page->second, options);
    for (const auto& [url, path] : options.extra_files) {
      if (files.count(url) != 0) throw std::runtime_error(url + " is also a file of the client build");
      files[url] = read_all(path);
    }
    write_source(options.out, files);
    std::cout << "embedded " << files.size() << " files\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "tamsell_embed: " << error.what() << "\n";
    return 1;
  }
}
