// The user list: the administrator (0), the pseudo-user "Без пароля" (1), who is current
// while nobody is logged in, and the ordinary users. Passwords are stored as Argon2id
// hashes; a plain value someone put in the registry still logs in and is hashed at the next
// save.
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "engine/myregistry.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "foundation/exceptions.h"

namespace kv {
namespace {

constexpr std::int32_t MinUsers = 2;  // the two built-in users
// A Count typed by hand is not trusted to size the lists.
constexpr std::int32_t MaxUsers = 1000;

bool SodiumReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

std::string Indexed(const char* name, std::size_t i) {
    return name + std::to_string(i);
}

// "User7", "pass12": the index of a value of an ordinary user, or -1.
long UserValueIndex(const std::string& valueName) {
    for (const char* prefix : {"user", "pass", "rights"}) {
        const std::size_t n = std::char_traits<char>::length(prefix);
        if (valueName.size() <= n || valueName.size() > n + 9) continue;
        bool match = true;
        for (std::size_t k = 0; k < n && match; ++k)
            match = std::tolower(static_cast<unsigned char>(valueName[k])) == prefix[k];
        if (!match) continue;
        const std::string digits = valueName.substr(n);
        if (std::all_of(digits.begin(), digits.end(),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return std::stol(digits);
    }
    return -1;
}

}  // namespace

bool IsPasswordHash(const std::string& stored) {
    return stored.rfind(crypto_pwhash_STRPREFIX, 0) == 0;
}

std::string HashPassword(const std::string& password) {
    char hash[crypto_pwhash_STRBYTES];
    if (!SodiumReady() || crypto_pwhash_str(hash, password.data(), password.size(),
                                            crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                            crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw ERuntimeError(LoadStr(EStr::SettingsNotSaved), SevError);
    }
    return hash;
}

bool VerifyPassword(const std::string& stored, const std::string& password) {
    if (!SodiumReady()) return false;
    if (IsPasswordHash(stored))
        return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
    // A plain value: compare digests, so that the time taken tells nothing, not even length.
    unsigned char a[crypto_generichash_BYTES];
    unsigned char b[crypto_generichash_BYTES];
    crypto_generichash(a, sizeof a, reinterpret_cast<const unsigned char*>(stored.data()),
                       stored.size(), nullptr, 0);
    crypto_generichash(b, sizeof b, reinterpret_cast<const unsigned char*>(password.data()),
                       password.size(), nullptr, 0);
    return sodium_memcmp(a, b, sizeof a) == 0;
}

void LoadUsers(TOptions& o, TMyRegistry& reg) {
    const auto count = static_cast<std::size_t>(
        std::clamp(reg.ReadInteger("Count", MinUsers), MinUsers, MaxUsers));
    o.UserNames.assign(count, {});
    o.Passwords.assign(count, {});
    o.UserRights.assign(count, 0);
    // The administrator has no built-in password: the first settings shipped with the
    // program give one. Missing or empty, the administrator cannot log in until it is set.
    o.UserNames[0] = LoadStr(EStr::AdministratorName);
    o.Passwords[0] = reg.ReadString("Adminpass", "");
    o.UserRights[0] = -1;
    o.UserNames[1] = LoadStr(EStr::NoPasswordUser);
    o.UserRights[1] = reg.ReadInteger("DefRights", 0);
    for (std::size_t i = 2; i < count; ++i) {
        o.UserNames[i] = reg.ReadString(Indexed("User", i), "");
        o.Passwords[i] = reg.ReadString(Indexed("Pass", i), "");
        o.UserRights[i] = reg.ReadInteger(Indexed("Rights", i), 0);
    }
    o.CurrentUser = 1;
}

// Hashes what is still plain, before anything is written: a save never stores a password
// that can be read. An empty password stays empty (the administrator's then cannot log in;
// an ordinary user's is "no password").
bool PrepareUsersForSave(TOptions& o) {
    try {
        for (std::size_t i = 0; i < o.Passwords.size(); ++i) {
            auto& password = o.Passwords[i];
            if (i != 1 && !password.empty() && !IsPasswordHash(password))
                password = HashPassword(password);
        }
    } catch (const ERecorderException&) {
        return false;
    }
    return true;
}

void SaveUsers(const TOptions& o, TMyRegistry& reg) {
    const std::size_t count =
        std::min({o.UserNames.size(), o.Passwords.size(), o.UserRights.size()});
    reg.WriteInteger("Count", static_cast<std::int32_t>(count));
    reg.WriteString("Adminpass", count > 0 ? o.Passwords[0] : std::string());
    reg.WriteInteger("DefRights", count > 1 ? o.UserRights[1] : 0);
    for (std::size_t i = 2; i < count; ++i) {
        reg.WriteString(Indexed("User", i), o.UserNames[i]);
        reg.WriteString(Indexed("Pass", i), o.Passwords[i]);
        reg.WriteInteger(Indexed("Rights", i), o.UserRights[i]);
    }
    // A user deleted from the list takes the password hash with them.
    for (const auto& name : reg.ValueNames()) {
        const long i = UserValueIndex(name);
        if (i >= 0 && static_cast<std::size_t>(i) >= count) reg.DeleteValue(name);
    }
}

bool TOptions::Login(const std::string& name, const std::string& password) {
    const auto found = std::find(UserNames.begin(), UserNames.end(), name);
    if (found == UserNames.end()) return false;
    const auto i = static_cast<std::size_t>(found - UserNames.begin());
    if (i >= Passwords.size()) return false;
    // The pseudo-user has no password; the administrator without one cannot log in.
    if (i == 0 && Passwords[0].empty()) return false;
    if (!VerifyPassword(i == 1 ? std::string() : Passwords[i], password)) return false;
    CurrentUser = static_cast<std::int32_t>(i);
    return true;
}

std::string TOptions::GetUserName() const {
    const auto i = static_cast<std::size_t>(CurrentUser.load());
    return i < UserNames.size() ? UserNames[i] : std::string();
}

bool TOptions::HasRight(Right r) const {
    const auto i = static_cast<std::size_t>(CurrentUser.load());
    return i < UserRights.size() && (static_cast<std::uint32_t>(UserRights[i]) & r) != 0;
}

}  // namespace kv
