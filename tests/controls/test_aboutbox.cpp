#include <gtest/gtest.h>

#include "controls/aboutbox.h"

namespace kv {
namespace {

TEST(AboutBox, ShowsTheProgramsVersionAndFreePageFile) {
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("О программе..."));
    box.SetVersionInfo(TVersionInfo{"Регистратор", "1.0.6", "2004 Станция", "Запись каналов"});
    box.SetFreePageFileSource([] { return std::optional<std::uint64_t>(1536ull << 20); });
    box.show();
    EXPECT_EQ(box.ProductNameText(), QStringLiteral("Регистратор"));
    EXPECT_EQ(box.VersionText(), QStringLiteral("1.0.6"));
    EXPECT_EQ(box.CopyrightText(), QStringLiteral("Copyright 2004 Станция"));
    EXPECT_EQ(box.CommentsText(), QStringLiteral("Запись каналов"));
    EXPECT_EQ(box.MemStatusText(), QStringLiteral("В файле подкачки свободно 1536 Мб"));
}

TEST(AboutBox, MissingVersionFactsShowQuestionMarks) {
    TAboutBox box;
    box.SetFreePageFileSource([] { return std::optional<std::uint64_t>(); });
    box.SetVersionInfo(std::nullopt);
    box.Refresh();
    EXPECT_EQ(box.ProductNameText(), QStringLiteral("?"));
    EXPECT_EQ(box.VersionText(), QStringLiteral("?"));
    EXPECT_EQ(box.CopyrightText(), QStringLiteral("Copyright"));
    EXPECT_EQ(box.MemStatusText(), QStringLiteral("-"));

    box.SetVersionInfo(TVersionInfo{"Микшер", std::nullopt, std::nullopt, std::nullopt});
    box.Refresh();
    EXPECT_EQ(box.ProductNameText(), QStringLiteral("Микшер"));
    EXPECT_EQ(box.VersionText(), QStringLiteral("?"));
    EXPECT_EQ(box.CopyrightText(), QStringLiteral("?"));
    EXPECT_EQ(box.CommentsText(), QStringLiteral("?"));
}

}  // namespace
}  // namespace kv
