#!/usr/bin/env bash
# The library is a pure function of its input tokens: its archive must not
# call any function that reaches files, the environment, the network, other
# processes, clocks or randomness. Fails, listing them, when one of the
# archive's undefined symbols is on the deny list.
set -euo pipefail
archive=${1:?usage: check_symbols.sh LIBRARY_ARCHIVE}

deny='^(_?_?(f?open(at)?(64)?|creat(64)?|fdopen|freopen|fclose|fread|fwrite|fputs|fgets|fprintf|printf|vprintf|puts|putchar|perror|read|write|pread(64)?|pwrite(64)?|readv|writev|lseek(64)?|stat(64)?|fstat(64)?|lstat(64)?|mkdir|unlink|rename|remove|opendir|readdir|getcwd|chdir|mmap(64)?|getenv|secure_getenv|setenv|unsetenv|putenv|environ|socket|connect|bind|listen|accept4?|send(to|msg)?|recv(from|msg)?|getaddrinfo|gethostbyname|fork|vfork|execl|execlp|execv|execve|execvp|system|popen|pclose|posix_spawnp?|kill|raise|wait|waitpid|exit|_exit|abort|time|clock|clock_gettime|gettimeofday|timespec_get|rand|srand|random|getrandom|arc4random)(@.*)?)$'
# C++ standard streams, clocks and random devices, by their mangled names.
deny_cxx='_ZSt4cout|_ZSt4cerr|_ZSt4clog|_ZNSt6chrono.*now|_ZNSt13random_device|_ZNSt8ios_base4Init'

found=$(nm -u --format=posix "$archive" 2>/dev/null | awk '{print $1}' | sort -u |
  grep -E -e "$deny" -e "$deny_cxx" || true)
if [ -n "$found" ]; then
  echo "the library calls functions it must not:" >&2
  echo "$found" >&2
  exit 1
fi
echo "no file, environment, network, process, clock or random calls in $(basename "$archive")"
