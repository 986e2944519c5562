#pragma once
// What the package "KV 7000" put on this computer, and its removal. Every removal is best
// effort and goes on after a failure; what could not be removed is returned by name so that
// it is told to the user, never called complete.
#include <filesystem>
#include <string>
#include <vector>

namespace kv::uninstall {

using Failures = std::vector<std::string>;

/// The files the package lays in its program folder, besides Uninstall itself.
const std::vector<std::string>& PackageFiles();
/// The package's registry keys, each after its subkeys; the maker key last.
const std::vector<std::string>& PackageKeys();
/// The program group: desktop entries in the user's applications folder.
const std::vector<std::string>& DesktopEntries();

/// Deletes the package's files from the program folder, none outside it.
Failures DeleteFiles(const std::filesystem::path& programFolder);
/// Deletes the package's keys. The maker key goes only when no other program keeps a key
/// under it.
Failures DeleteKeys();
/// Deletes the Recorder's autostart entry of the desktop when it starts this program
/// folder's Recorder (the registry's value goes with the keys).
Failures DeleteAutostart(const std::filesystem::path& programFolder);
/// Deletes the desktop entries that start programs of this program folder; entries of an
/// installation elsewhere are left alone.
Failures DeleteProgramGroup(const std::filesystem::path& programFolder);

/// The user's applications folder: $XDG_DATA_HOME/applications (~/.local/share/applications).
std::filesystem::path ApplicationsFolder();

}  // namespace kv::uninstall
