#pragma once
// The station's error codes. Every failing call of the platform layer leaves one of these as
// the calling thread's last error, so that callers can report it in the station's words.
#include <cstdint>
#include <string>

namespace kv::sys {

enum ErrorCode : std::uint32_t {
    Ok = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    NotEnoughMemory = 8,
    InvalidDrive = 15,
    WriteProtect = 19,
    NotReady = 21,
    Crc = 23,
    SeekError = 25,
    WriteFault = 29,
    ReadFault = 30,
    GeneralFailure = 31,
    SharingViolation = 32,
    LockViolation = 33,
    HandleEof = 38,
    NotSupported = 50,
    FileExists = 80,
    InvalidParameter = 87,
    BrokenPipe = 109,
    DiskFull = 112,
    NotAnswering = 121,  // a drive whose probe has not returned in time
    InvalidName = 123,
    DirNotEmpty = 145,
    Busy = 170,
    AlreadyExists = 183,
    FilenameTooLong = 206,
    NoMoreFiles = 18,
    NotSameDevice = 17,
    Timeout = 1460,
    NoMediaInDrive = 1112,
    Cancelled = 1223,
    DeviceNotConnected = 1167,
    IoDevice = 1117,
};

/// Maps a POSIX errno to the station's code.
std::uint32_t fromErrno(int err);

/// The calling thread's last error, as left by the last failing call of the layer.
std::uint32_t lastError();
void setLastError(std::uint32_t code);
/// Sets the last error from errno and returns false, for `return fail();` in bool functions.
bool failErrno();
bool fail(std::uint32_t code);

/// Russian text of a code, UTF-8, ending with one "\n" as system messages end with a line
/// break; a code without a text of its own gives a sentence that names the number.
std::string errorText(std::uint32_t code);
/// errorText(lastError()).
std::string lastErrorText();

}  // namespace kv::sys
