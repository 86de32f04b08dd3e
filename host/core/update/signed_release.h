#pragma once
// What a release signature vouches for besides the package's bytes. The manifest itself is
// not signed: whoever can change it could offer an old, genuinely signed package as a new
// version and roll users back. scripts/release therefore puts the version and the target into
// the signature's trusted comment ("tamsell 0.2.0 linux-x86_64"), which the global signature
// covers, and a package is accepted only for what its own signature says it is.

#include <span>
#include <string>
#include <string_view>

#include "core/update/semver.h"
#include "platform/platform.h"

namespace tamsell::update {

struct SignedRelease {
  std::string version;
  std::string target;
};

// The trusted comment "tamsell <version> <target>": three fields separated by one space, the
// version a semantic version. Anything else is an Error (a signature made without the release
// script names no release).
platform::Result<SignedRelease> parse_signed_release(std::string_view trusted_comment);

// Success only when the signature names exactly the version the manifest offers, one of the
// target keys the package may be for, and a version newer than the running one.
platform::Result<void> check_signed_release(const SignedRelease& signed_for, std::string_view offered_version,
                                            std::span<const std::string> targets, const SemVer& running,
                                            std::string_view running_text);

}  // namespace tamsell::update
