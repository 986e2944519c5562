#pragma once
// Adding a drive to machine.toml: a folder that is already mounted (a network share, another
// disk) becomes a remote drive under a free letter. The file keeps everything it held, its
// comments included; it is replaced whole under a lock, like the registry.
#include <filesystem>
#include <optional>
#include <string>

namespace kv::sys {

/// True when the folder is the mount point of a file system (after resolving links).
bool isMountPoint(const std::filesystem::path& folder);

/// The letters from d to z that no drive of the current machine uses, in order.
std::string freeDriveLetters();

/// The letter of the drive whose folder is this one, or 0.
char driveOfFolder(const std::filesystem::path& folder);

/// Adds [drives.<letter>] type "remote" with the folder to the station's machine.toml and
/// reads the machine again. Fails (false) with PathNotFound when the folder is missing,
/// NotReady when it is no mount point, AlreadyExists when the letter or the folder is taken,
/// InvalidDrive for a letter outside d to z, InvalidParameter when machine.toml does not
/// parse (it is then left alone), or the error of the write.
bool addRemoteDrive(char letter, const std::filesystem::path& folder);

}  // namespace kv::sys
