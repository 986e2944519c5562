#pragma once
// Limits of this process that the station raises as far as it may.

namespace kv::sys {

/// Raises the soft limit of open files to the hard one, so that a program holding many
/// files (the Mixer keeps one per loaded record) does not run out of descriptors for its
/// window system. False when the limit could not be read or set; the old one stays then.
bool raiseOpenFileLimit();

}  // namespace kv::sys
