#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/options.h"
#include "engine/strings.h"
#include "platform/registry.h"
#include "support/fixture.h"

namespace kv {
namespace {

const std::string UsersKey = std::string(RecorderKey) + "\\Users";

class UsersTest : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installEngineStrings();
    }
    static sys::Registry& registry() { return sys::Registry::instance(); }
    static void set(const std::string& name, std::int64_t value) {
        ASSERT_TRUE(registry().writeInt(UsersKey, name, value));
    }
    static void set(const std::string& name, const std::string& value) {
        ASSERT_TRUE(registry().writeString(UsersKey, name, value));
    }
    static std::string textAt(const std::string& name) {
        std::string value;
        EXPECT_TRUE(registry().readString(UsersKey, name, value)) << name;
        return value;
    }
    std::string registryText() const { return readBytes(home_ / "registry.toml"); }
};

TEST_F(UsersTest, AnEmptyRegistryHasTheTwoBuiltInUsersAndNoAdministratorPassword) {
    TOptions o;
    ASSERT_EQ(o.UserNames.size(), 2u);
    EXPECT_EQ(o.UserNames[0], "Полуночникбор");
    EXPECT_EQ(o.UserRights[0], -1);
    EXPECT_EQ(o.UserNames[1], "Без пароля");
    EXPECT_EQ(o.UserRights[1], 0);
    EXPECT_FALSE(o.IsLoggedIn());
    EXPECT_EQ(o.GetUserName(), "Без пароля");
    EXPECT_FALSE(o.CanSetup());
    // The program knows no password of its own: without one the administrator stays out.
    for (const char* password : {"", "Полуночникбор"})
        EXPECT_FALSE(o.Login("Полуночникбор", password));
    set("Adminpass", "");
    EXPECT_FALSE(TOptions().Login("Полуночникбор", ""));
}

TEST_F(UsersTest, ACountBelowTwoLeavesRoomForTheBuiltInUsers) {
    for (std::int64_t count : {1, 0, -5}) {
        set("Count", count);
        EXPECT_EQ(TOptions().UserNames.size(), 2u) << count;
    }
}

TEST_F(UsersTest, LoginNeedsTheExactNameAndPassword) {
    set("Count", 5);
    set("Adminpass", "секрет");
    set("DefRights", RightListenRecords);
    set("User2", "Иван");
    set("Pass2", "один");
    set("User3", "Иван");
    set("Pass3", "два");
    set("User4", "Пётр");
    set("Rights4", RightSetup | RightExit);
    struct Case {
        const char* name;
        const char* password;
        int user;  // -1: refused
    };
    const std::vector<Case> cases = {
        {"Полуночникбор", "секрет", 0},
        {"полуночникбор", "секрет", -1},
        {"Полуночникбор", "Секрет", -1},
        {"Иван", "один", 2},
        {"Иван", "два", -1},  // only the first of two equal names logs in
        {"иван", "один", -1},
        {"Иван", "один ", -1},
        {"Пётр", "", 4},
        {"Пётр", "x", -1},
        {"Без пароля", "", 1},
        {"Без пароля", "секрет", -1},
        {"Нет такого", "", -1},
    };
    TOptions o;
    for (const auto& c : cases) {
        o.CurrentUser = 3;
        EXPECT_EQ(o.Login(c.name, c.password), c.user >= 0) << c.name << " / " << c.password;
        EXPECT_EQ(o.CurrentUser, c.user >= 0 ? c.user : 3) << c.name << " / " << c.password;
    }
    o.Login("Пётр", "");
    EXPECT_TRUE(o.IsLoggedIn());
    EXPECT_EQ(o.GetUserName(), "Пётр");
    EXPECT_TRUE(o.CanSetup());
    EXPECT_TRUE(o.CanExit());
    EXPECT_FALSE(o.CanListenRecords());
    o.Login("Без пароля", "");
    EXPECT_FALSE(o.IsLoggedIn());
    EXPECT_TRUE(o.CanListenRecords());
    EXPECT_FALSE(o.CanSetup());
}

TEST_F(UsersTest, EachRightIsItsOwnBit) {
    using Query = bool (TOptions::*)() const;
    const std::vector<Query> queries = {&TOptions::CanSetup,
                                        &TOptions::CanListenChannels,
                                        &TOptions::CanListenRecords,
                                        &TOptions::CanControlCopyQueue,
                                        &TOptions::CanUseComplexFilter,
                                        &TOptions::CanExit,
                                        &TOptions::CanViewJournal};
    for (std::size_t bit = 0; bit < queries.size(); ++bit) {
        set("DefRights", std::int64_t{1} << bit);
        const TOptions o;
        for (std::size_t q = 0; q < queries.size(); ++q)
            EXPECT_EQ((o.*queries[q])(), q == bit) << "bit " << bit << ", query " << q;
    }
    EXPECT_EQ(LoadStr(EStr::RightSetupItem), "Настройка программы");
    EXPECT_EQ(LoadStr(EStr::RightViewJournalItem), "Просмотр журнала");
}

TEST_F(UsersTest, PlainPasswordsLogInAndAreHashedAtTheNextSave) {
    // The settings a new station is given.
    const auto shipped = std::filesystem::path(__FILE__).parent_path() /
                         "../../package/first-settings/registry.toml";
    std::filesystem::copy_file(shipped, home_ / "registry.toml");
    set("Count", 3);
    set("User2", "Мария");
    set("Pass2", "пароль-Марии");
    {
        TOptions o;
        EXPECT_TRUE(o.Login("Полуночникбор", "Полуночникбор"));
        EXPECT_TRUE(o.Login("Мария", "пароль-Марии"));
        ASSERT_TRUE(o.Save());
    }
    const std::string text = registryText();
    EXPECT_EQ(text.find("Полуночникбор"), std::string::npos);
    EXPECT_EQ(text.find("пароль-Марии"), std::string::npos);
    EXPECT_TRUE(IsPasswordHash(textAt("Adminpass")));
    EXPECT_TRUE(IsPasswordHash(textAt("Pass2")));

    TOptions o;
    EXPECT_TRUE(o.Login("Полуночникбор", "Полуночникбор"));
    EXPECT_TRUE(o.Login("Мария", "пароль-Марии"));
    EXPECT_FALSE(o.Login("Мария", "пароль-марии"));
    // A hash already stored is kept as it is.
    const std::string hash = textAt("Pass2");
    ASSERT_TRUE(o.Save());
    EXPECT_EQ(textAt("Pass2"), hash);
}

TEST_F(UsersTest, DeletedUsersLeaveNothingBehind) {
    set("Count", 5);
    for (int i = 2; i < 5; ++i) {
        set("User" + std::to_string(i), "Оператор " + std::to_string(i));
        set("Pass" + std::to_string(i), "пароль " + std::to_string(i));
        set("Rights" + std::to_string(i), i);
    }
    set("user9", "из давнего списка");
    TOptions o;
    o.UserNames.resize(3);
    o.Passwords.resize(3);
    o.UserRights.resize(3);
    ASSERT_TRUE(o.Save());

    std::int64_t count = 0;
    ASSERT_TRUE(registry().readInt(UsersKey, "Count", count));
    EXPECT_EQ(count, 3);
    auto names = registry().valueNames(UsersKey);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Adminpass", "Count", "DefRights", "Pass2",
                                               "Rights2", "User2"}));
    EXPECT_EQ(registryText().find("пароль 3"), std::string::npos);
}

}  // namespace
}  // namespace kv
