#include <gtest/gtest.h>

#include <cstring>

#include "platform/strings.h"
#include "platform/text.h"

namespace kv::sys {
namespace {

TEST(Cp1251, RussianTextRoundTrips) {
    struct Case {
        const char* utf8;
        const char* cp1251;
    };
    const Case cases[] = {
        {"", ""},
        {"Record 7", "Record 7"},
        {"АБВ эюя", "\xC0\xC1\xC2 \xFD\xFE\xFF"},
        {"Ёлка ёж", "\xA8\xEB\xEA\xE0 \xB8\xE6"},
        {"№ 5 — «да»", "\xB9 5 \x97 \xAB\xE4\xE0\xBB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toCp1251(c.utf8), c.cp1251) << c.utf8;
        EXPECT_EQ(fromCp1251(c.cp1251), c.utf8) << c.utf8;
    }
}

TEST(Cp1251, WhatTheCodePageLacksBecomesAQuestionMark) {
    struct Case {
        std::string utf8;
        std::string cp1251;
    };
    const Case cases[] = {
        {"日本語", "???"},           {"a✓b", "a?b"}, {"x\xFFy", "x?y"},  // a stray byte
        {"ок\xD0", "\xEE\xEA?"},      // a character cut off at the end
        {"\xF0\x9F\x8E\xB5!", "?!"},  // four bytes, one character
    };
    for (const auto& c : cases) EXPECT_EQ(toCp1251(c.utf8), c.cp1251) << c.utf8;
    EXPECT_EQ(fromCp1251("a\x98z"), "a?z");  // the one byte without a character
}

TEST(FixedField, ReadStopsAtNulOrAtTheEnd) {
    const char padded[8] = {'\xCA', '\xC2', '1', 0, 'x', 'x', 'x', 'x'};
    EXPECT_EQ(readFixedField(padded, sizeof padded), "КВ1");
    const char full[6] = {'\xCA', '\xC0', '\xCD', '\xC0', '\xCB', '2'};  // no NUL at all
    EXPECT_EQ(readFixedField(full, 5), "КАНАЛ");
    EXPECT_EQ(readFixedField(full, 0), "");
}

TEST(FixedField, WriteCutsAtSizeMinusOneAndPads) {
    char field[8];
    std::memset(field, 'Z', sizeof field);
    writeFixedField(field, 6, "Диспетчер");
    EXPECT_EQ(std::string(field, 6), std::string("\xC4\xE8\xF1\xEF\xE5\0", 6));
    EXPECT_EQ(field[6], 'Z') << "nothing past the field is touched";

    writeFixedField(field, 6, "ab");
    EXPECT_EQ(std::string(field, 6), std::string("ab\0\0\0\0", 6));
    writeFixedField(field, 1, "ab");
    EXPECT_EQ(field[0], '\0');
}

TEST(FoldCase, LatinAndCyrillicLettersCompareWithoutCase) {
    EXPECT_EQ(foldCase("Recorder 1"), "recorder 1");
    EXPECT_EQ(foldCase("АБЯ Ёж Ђ"), "абя ёж ђ");
    EXPECT_EQ(foldCase("уже мал, 日本"), "уже мал, 日本");
}

TEST(StringTable, LaterEntriesReplaceAndMissingIsEmpty) {
    installStrings({{16700, "Ошибка открытия файла "}, {15012, "old"}});
    installStrings({{15012, "Неопределенный канал"}});
    EXPECT_EQ(loadString(16700), "Ошибка открытия файла ");
    EXPECT_EQ(loadString(15012), "Неопределенный канал");
    EXPECT_EQ(loadString(1), "");
    clearStrings();
    EXPECT_EQ(loadString(16700), "");
}

}  // namespace
}  // namespace kv::sys
