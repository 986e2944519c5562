#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/errors.h"

namespace kv::sys {
namespace {

TEST(Errors, ErrnoBecomesStationCode) {
    const struct {
        int err;
        std::uint32_t code;
    } cases[] = {
        {ENOENT, FileNotFound},
        {ENOTDIR, PathNotFound},
        {EACCES, AccessDenied},
        {EPERM, AccessDenied},
        {ENOMEDIUM, NotReady},
        {EIO, WriteFault},
        {ENOSPC, DiskFull},
        {EDQUOT, DiskFull},
        {EEXIST, FileExists},
        {ENOTEMPTY, DirNotEmpty},
        {ECANCELED, Cancelled},
        {EROFS, WriteProtect},
        {ENAMETOOLONG, FilenameTooLong},
        {EXDEV, NotSameDevice},
        {EHWPOISON, GeneralFailure},
    };
    for (const auto& c : cases) EXPECT_EQ(fromErrno(c.err), c.code) << "errno " << c.err;
}

TEST(Errors, EveryNamedCodeHasRussianTextEndingInOneLineBreak) {
    for (std::uint32_t code : {Ok, FileNotFound, PathNotFound, AccessDenied, NotReady, WriteFault,
                               SharingViolation, DiskFull, InvalidName, DirNotEmpty, Cancelled}) {
        const auto text = errorText(code);
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.back(), '\n');
        EXPECT_NE(text[text.size() - 2], '\n');
        EXPECT_NE(text.find("\xD0"), std::string::npos) << "not Cyrillic: " << text;  // UTF-8 lead
        EXPECT_EQ(text.find("код"), std::string::npos) << code << " has no text of its own";
    }
    EXPECT_NE(errorText(987654).find("987654"), std::string::npos);
}

TEST(Errors, LastErrorBelongsToTheThread) {
    fail(DiskFull);
    std::uint32_t seenByOther = 1;
    std::thread([&] {
        seenByOther = lastError();
        errno = ENOENT;
        EXPECT_FALSE(failErrno());
    }).join();
    EXPECT_EQ(seenByOther, Ok);
    EXPECT_EQ(lastError(), DiskFull);
}

}  // namespace
}  // namespace kv::sys
