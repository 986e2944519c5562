#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/errors.h"
#include "platform/registry.h"
#include "support/fixture.h"

namespace kv::sys {
namespace {

const std::string Recorder = "Software\\Harkwell\\Recorder 1";

class RegistryTest : public test::StationTest {
protected:
    std::filesystem::path file() const { return home_ / "registry.toml"; }
};

TEST_F(RegistryTest, ValuesSurviveTheFileAndIgnoreCase) {
    {
        Registry r(file());
        ASSERT_TRUE(r.writeInt(Recorder, "NumberOfBoards", 4));
        ASSERT_TRUE(r.writeInt(Recorder + "\\Board0\\Channel0", "StopLen", -2));
        ASSERT_TRUE(r.writeString(Recorder, "Оператор", "Иван Петров \"смена 2\"\nвторая строка"));
        ASSERT_TRUE(r.writeInt(Recorder, "Big", INT64_MIN));
        ASSERT_TRUE(r.createKey(Recorder + "\\Users"));
        // Another spelling changes the value but keeps the name as first written.
        ASSERT_TRUE(r.writeInt("SOFTWARE\\harkwell\\RECORDER 1", "numberofboards", 5));
    }
    Registry r(file());
    std::int64_t n = 0;
    std::string s;
    EXPECT_TRUE(r.readInt("software\\Harkwell\\recorder 1", "NUMBEROFBOARDS", n));
    EXPECT_EQ(n, 5);
    EXPECT_TRUE(r.readInt(Recorder + "\\board0\\CHANNEL0", "stoplen", n));
    EXPECT_EQ(n, -2);
    EXPECT_TRUE(r.readInt(Recorder, "big", n));
    EXPECT_EQ(n, INT64_MIN);
    EXPECT_TRUE(r.readString(Recorder, "ОПЕРАТОР", s));
    EXPECT_EQ(s, "Иван Петров \"смена 2\"\nвторая строка");
    EXPECT_TRUE(r.keyExists(Recorder + "\\USERS"));
    EXPECT_EQ(r.valueNames(Recorder),
              (std::vector<std::string>{"Big", "NumberOfBoards", "Оператор"}));
    EXPECT_EQ(r.subkeys(Recorder), (std::vector<std::string>{"Board0", "Users"}));

    // A value of the other kind, or a missing one, is not read.
    EXPECT_FALSE(r.readString(Recorder, "NumberOfBoards", s));
    EXPECT_EQ(lastError(), FileNotFound);
    EXPECT_FALSE(r.readInt(Recorder, "Missing", n));
    EXPECT_EQ(lastError(), FileNotFound);

    EXPECT_NE(readBytes(file()).find("[Software.Harkwell.\"Recorder 1\"]"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, DeletesRemoveValuesAndWholeKeys) {
    Registry r(file());
    ASSERT_TRUE(r.writeInt(Recorder + "\\Board0\\Channel0", "StopLen", 2));
    ASSERT_TRUE(r.writeInt(Recorder, "Volume", 7));
    EXPECT_TRUE(r.deleteValue(Recorder, "VOLUME"));
    EXPECT_FALSE(r.valueExists(Recorder, "Volume"));
    EXPECT_FALSE(r.deleteValue(Recorder, "Volume"));
    EXPECT_EQ(lastError(), FileNotFound);
    EXPECT_TRUE(r.deleteKey(Recorder + "\\board0"));
    EXPECT_FALSE(r.keyExists(Recorder + "\\Board0\\Channel0"));
    EXPECT_TRUE(r.keyExists(Recorder));
    EXPECT_FALSE(Registry(file()).keyExists(Recorder + "\\Board0"));
}

TEST_F(RegistryTest, TwoProgramsKeepEachOthersChanges) {
    Registry a(file());
    Registry b(file());
    ASSERT_TRUE(a.writeInt(Recorder, "FromA", 1));
    ASSERT_TRUE(b.writeInt(Recorder, "FromB", 2));
    {
        RegistryBatch batch(a);
        ASSERT_TRUE(a.writeInt(Recorder, "InBatch", 3));
        ASSERT_TRUE(a.deleteValue(Recorder, "InBatch"));
        ASSERT_TRUE(a.writeString(Recorder, "Later", "x"));
        std::int64_t n = 0;
        EXPECT_FALSE(b.readInt(Recorder, "InBatch", n)) << "a batch is saved only when committed";
        ASSERT_TRUE(b.writeInt(Recorder, "DuringBatch", 4));
        EXPECT_TRUE(batch.commit());
    }
    for (auto* r : {&a, &b}) {
        EXPECT_EQ(r->valueNames(Recorder),
                  (std::vector<std::string>{"DuringBatch", "FromA", "FromB", "Later"}));
    }
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    constexpr std::size_t Writers = 4;
    constexpr std::size_t WritesEach = 15;
    Registry shared(file());
    Registry other(file());
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < Writers; ++w) {
        threads.emplace_back([&, w] {
            Registry& r = w % 2 ? shared : other;
            for (std::size_t i = 0; i < WritesEach; ++i) {
                EXPECT_TRUE(r.writeInt(Recorder, "V" + std::to_string(w * WritesEach + i),
                                       static_cast<std::int64_t>(i)));
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(Registry(file()).valueNames(Recorder).size(), Writers * WritesEach);
}

TEST_F(RegistryTest, BrokenFileIsReportedAndNeverOverwritten) {
    const std::string broken = "[Software.Harkwell]\nA = 1\nB = [\n";
    writeBytes(file(), broken);
    Registry r(file());
    const auto problem = r.problem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->file, file().string());
    EXPECT_GE(problem->line, 3);
    EXPECT_FALSE(problem->message.empty());

    std::int64_t n = 0;
    EXPECT_FALSE(r.readInt("Software\\Harkwell", "A", n));
    EXPECT_EQ(lastError(), FileNotFound);
    EXPECT_FALSE(r.writeInt("Software\\Harkwell", "A", 2));
    EXPECT_FALSE(r.createKey("Software\\Other"));
    r.beginBatch();
    EXPECT_FALSE(r.writeInt("Software\\Harkwell", "A", 3));
    EXPECT_FALSE(r.commitBatch());
    EXPECT_EQ(readBytes(file()), broken);

    // Once mended on disk, the same object reads and writes again.
    writeBytes(file(), "[Software.Harkwell]\nA = 1\n");
    EXPECT_FALSE(r.problem());
    EXPECT_TRUE(r.readInt("Software\\Harkwell", "a", n));
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(r.writeInt("Software\\Harkwell", "A", 2));
}

// A person's file may name keys and values with anything TOML can quote; every write saves
// the whole file, so all of them must come back from it.
TEST_F(RegistryTest, AnyNameInTheFileSurvivesAWrite) {
    writeBytes(file(), "[Software.Harkwell.\"Recorder'1\".\"Board\\t0\"]\n"
                       "\"it's\" = 1\n\"line\\nfeed\" = \"a\\tb\"\n\"\\\"quoted\\\\\" = 3\n"
                       "\"\" = 4\n\"Канал 1\" = 5\n[[Software.List]]\nx = 1\n[[Software.List]]\n"
                       "\"y'z\" = 2\n");
    const std::string key = "Software\\Harkwell\\Recorder'1\\Board\t0";
    Registry r(file());
    ASSERT_FALSE(r.problem());
    ASSERT_TRUE(r.writeInt(key, "new'one", 6));

    Registry again(file());
    ASSERT_FALSE(again.problem()) << readBytes(file());
    const std::pair<const char*, std::int64_t> ints[] = {
        {"it's", 1}, {"\"quoted\\", 3}, {"", 4}, {"Канал 1", 5}, {"new'one", 6}};
    for (const auto& [name, value] : ints) {
        std::int64_t n = 0;
        EXPECT_TRUE(again.readInt(key, name, n)) << name;
        EXPECT_EQ(n, value) << name;
    }
    std::string s;
    EXPECT_TRUE(again.readString(key, "line\nfeed", s));
    EXPECT_EQ(s, "a\tb");
    EXPECT_NE(readBytes(file()).find("[[Software.List]]\n\"y'z\" = 2"), std::string::npos);
}

TEST_F(RegistryTest, InstanceFollowsTheStationFolder) {
    Registry& first = Registry::instance();
    ASSERT_TRUE(first.writeInt("Software", "Here", 1));
    EXPECT_TRUE(std::filesystem::exists(file()));
    EXPECT_EQ(&Registry::instance(), &first);

    const auto elsewhere = home_ / "other";
    std::filesystem::create_directories(elsewhere);
    ::setenv("KV7000_HOME", elsewhere.c_str(), 1);
    Registry& second = Registry::instance();
    EXPECT_NE(&second, &first);
    EXPECT_FALSE(second.valueExists("Software", "Here"));
    ::setenv("KV7000_HOME", home_.c_str(), 1);
}

TEST_F(RegistryTest, FirstSettingsAreCopiedOnlyIntoAStationWithout) {
    const auto shipped = home_ / "shipped.toml";
    {
        std::ofstream(shipped) << "[Software.Harkwell.\"Recorder 1\"]\nAdminpass = \"x\"\n";
    }
    // Missing: copied, private, readable as settings.
    ASSERT_TRUE(installFirstSettings(shipped, file()));
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string value;
    EXPECT_TRUE(Registry(file()).readString(Recorder, "Adminpass", value));
    EXPECT_EQ(value, "x");
    // Present: never touched, even when it differs.
    Registry(file()).writeString(Recorder, "Adminpass", "y");
    ASSERT_TRUE(installFirstSettings(shipped, file()));
    EXPECT_TRUE(Registry(file()).readString(Recorder, "Adminpass", value));
    EXPECT_EQ(value, "y");
    // Nothing shipped: nothing made, and that is no failure.
    const auto other = home_ / "other.toml";
    EXPECT_TRUE(installFirstSettings(home_ / "none.toml", other));
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_FALSE(std::filesystem::exists(other.string() + ".first"));
}

}  // namespace
}  // namespace kv::sys
