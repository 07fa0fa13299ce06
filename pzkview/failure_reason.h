#pragma once

// Why a file did not open, for a message: "is a directory" for a directory,
// which some platforms refuse with a misleading error or none, else the text
// of `error`, the errno the attempt left.
const char* open_failure_reason(const char* path, int error);
