// The files of a record on disk: the database, and beside it the files named by a
// suffix to its path, SQLite's journals and the candidates' lock file.
#pragma once

#include <array>

namespace record {

inline constexpr const char* kWalSuffix = "-wal";
inline constexpr const char* kShmSuffix = "-shm";
inline constexpr const char* kLockSuffix = "-lock";
inline constexpr std::array<const char*, 4> kCompanionSuffixes = {kWalSuffix, kShmSuffix, "-journal", kLockSuffix};

}  // namespace record
