#pragma once
// Content types of the files the client build writes, chosen by file name extension.

#include <string>
#include <string_view>

namespace tamsell::embed {

// The Content-Type the app scheme answers with; text types carry charset=utf-8 because the
// build writes UTF-8 and the served response has no other place to say so.
std::string mime_type_for(std::string_view file_name);

}  // namespace tamsell::embed
