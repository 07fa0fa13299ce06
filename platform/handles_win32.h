#pragma once

// What the Windows sources of platform/ share, and nothing else includes:
// handles, identities, the wide names of files, and the output's lock and
// removal, which stops use too. Built from handles_win32.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <windows.h>

#include "platform/file_identity.h"
#include "platform/output.h"

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline HANDLE handle_of(std::intptr_t system)
{
    return reinterpret_cast<HANDLE>(system); // NOLINT(performance-no-int-to-ptr)
}

inline std::intptr_t system_of(HANDLE handle)
{
    return reinterpret_cast<std::intptr_t>(handle);
}

// True under Wine, which names and tells apart files in ways of its own.
bool running_under_wine();

// The errno value that the C runtime gives the system errors of opening,
// reading, writing and closing a file, for the messages that name the cause.
int errno_of(DWORD error);

// The file a handle has open; none for a handle that is no file's.
std::optional<FileIdentity> identity_of(HANDLE handle);

// A second handle of this process on the same open file, with the same
// access; none when the system gives none.
HANDLE duplicate_of(HANDLE handle);

// A name in UTF-16, for the wide functions, which take every name a file
// system gives.
struct WidePath {
    static constexpr std::size_t ROOM = 4096; // units, the terminator's included
    wchar_t text[ROOM];
    std::size_t length;

    [[nodiscard]] const wchar_t* c_str() const { return text; }
    [[nodiscard]] std::wstring_view view() const { return {text, length}; }
};

// `text` of `code_page` in UTF-16, or `text` as it is; none when it does not
// convert or fit.
std::optional<WidePath> wide_of(std::string_view text, UINT code_page);
std::optional<WidePath> wide_path(std::wstring_view text);

// Bytes of `text` in UTF-8.
std::size_t utf8_size(std::wstring_view text);

// `text` in UTF-8 in `into`, with a terminator; false when it does not fit.
bool utf8_into(std::wstring_view text, char* into, std::size_t room);

// A path as typed, in the ANSI code page, as the system's ANSI functions read
// it.
std::optional<WidePath> typed(const char* path);

// A handle for looking at what a name is now, without reading or writing it
// and without following a link when `follow` is false.
HANDLE look_at(const wchar_t* path, bool follow);

// True when both handles are of one file, as same_file tells.
bool same_file(HANDLE first, HANDLE second);

// True when `path`, followed through a link or not, names the file of
// `handle` now.
bool names_file(const wchar_t* path, bool follow, HANDLE handle);

// The name a handle's file has now, in full (\\?\...).
std::optional<WidePath> final_path_of(HANDLE handle);

// Takes the output's lock on `handle`, noting it with note_own_lock, and
// waits 2 s at most while another holds it: whoever holds it longer is no
// run at its last step. False when another still holds it then; true once
// held, or where the file system has no locks.
bool wait_for_lock(HANDLE handle);

// Removes the output's file while its removal path, not followed through a
// link, still names it, through `own`, a handle of the output's own.
Removal remove_file(const OutputHandle& output, HANDLE own);

// Kept by stops_win32.cpp: whether this run holds its output's lock, which a
// stop then need not wait for.
void note_own_lock(bool held);
