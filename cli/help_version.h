#pragma once

// Answers a command line whose one argument is exactly "--help", with the
// usage banner as for no argument and a few lines on what the tool does and
// prints and where its manual is, or exactly "--version", with the line
// "zubrik VERSION". True when it answered, and the run is over; false for
// every other command line, whose words are all paths (a file named --help
// converts as ./--help).
bool answer_help_or_version(int argc, char** argv, const char* invocation_name);
