// The names of temporary files: ".stratova-HASH-HOST-RANDOM", where HASH is a digest of the final file's
// name, HOST the machine's name and RANDOM six random letters or digits. The random part keeps processes
// that share a folder apart whatever their process ids (containers, where every run may be process 1, or
// ids reused on a busy node); the hash tells which final file a temporary was for, and the host which
// machine's process made it, so that a run can tidy up what killed runs of its own frames left behind on
// its own machine and leave other machines' alone. The name is short, so any final name the system allows
// has a temporary name.
#pragma once

#include <optional>
#include <string>

namespace stratova::cli {

// This machine's name as temporary names carry it: letters, digits, '.', '-' and '_' kept (others become
// '_'), at most 64 characters; "unknown" when the system gives none.
const std::string& hostNameForTemporaries();

// ".stratova-HASH-HOST-", the start of every temporary name of `fileName` (a final file's own name, without
// its folder) made on `host`.
std::string temporaryNamePrefix(const std::string& fileName, const std::string& host);

// The number of random characters that end a temporary name.
inline constexpr size_t kTemporaryRandomLength = 6;

// What a temporary name says: the digest of its final file's name and its host; nothing for a name that is
// not a temporary one.
struct TemporaryNameParts {
  std::string hash;
  std::string host;
};
std::optional<TemporaryNameParts> partsOfTemporaryName(const std::string& name);

// The digest a temporary name carries for `fileName`.
std::string fileNameHash(const std::string& fileName);

}  // namespace stratova::cli
