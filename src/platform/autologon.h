#pragma once
// The computer's automatic logon: a LightDM drop-in that logs one account in at boot. The
// files live under a root folder, "/" on a real computer; tests and simulated stations use a
// scratch folder of their own. Changing it needs root: Autoenter does it, and the Recorder
// starts Autoenter through pkexec.
#include <filesystem>
#include <optional>
#include <string>

namespace kv::sys::logon {

constexpr const char* DropInName = "50-kv7000-autologin.conf";
constexpr const char* AdministratorsGroup = "sudo";
constexpr const char* AccountComment = "KV 7000 user";

/// What Autoenter's exit code says.
enum Result : int {
    Done = 0,
    BadUsage = 1,
    BadName = 2,
    NoLightDm = 3,
    AccountNotCreated = 4,
    DropInNotWritten = 5,
    // pkexec's own: the administrator's password was not given, or refused.
    NotAuthorized = 126,
    NotAuthorizedDismissed = 127,
};

/// root/etc/lightdm/lightdm.conf.d/50-kv7000-autologin.conf
std::filesystem::path dropInFile(const std::filesystem::path& root);
/// True when LightDM's configuration folder is there.
bool lightDmInstalled(const std::filesystem::path& root);
/// The account the drop-in logs in, when it is there and names one.
std::optional<std::string> autologinUser(const std::filesystem::path& root);

/// A name that can be an account and goes into a file or a command as it is: a lower-case
/// Latin letter or "_" first, then letters, digits, "_" and "-", at most 32 characters.
bool validAccountName(const std::string& name);

enum class Account { Missing, Present, Unknown };
/// Looks the name up in root/etc/passwd; Unknown when that file cannot be read.
Account accountState(const std::filesystem::path& root, const std::string& name);

/// Writes (replacing) or removes the drop-in. The name must be valid. False with the last error.
bool writeDropIn(const std::filesystem::path& root, const std::string& name);
bool removeDropIn(const std::filesystem::path& root);

}  // namespace kv::sys::logon
