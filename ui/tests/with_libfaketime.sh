#!/usr/bin/env bash
# Runs a program with its clock set by libfaketime, preloaded, and leaves
# /dev/shm as it found it.
#   with_libfaketime.sh 'YYYY-MM-DD HH:MM:SS' PROGRAM [ARGUMENT]...
# The clock runs on from that moment; timers keep the real one. The library
# makes a semaphore and a shared memory named after the process's id and
# never removes them, and refuses to start ("sem_open: File exists") where a
# process of the same id left some: they are removed before the program
# starts under its id and after it ends. (The faketime wrapper adds one more
# such pair of its own.) Exits as the program does; 77 without libfaketime.
set -u
library=$(ls /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
[ -n "$library" ] || { echo "SKIP: libfaketime is not installed (Debian package faketime)"; exit 77; }
at=$1
shift
leftovers() { rm -f "/dev/shm/faketime_shm_$1" "/dev/shm/sem.faketime_sem_$1"; }
# The id is the program's from here on: exec keeps it.
env -u FAKETIME_SHARED bash -c 'rm -f "/dev/shm/faketime_shm_$$" "/dev/shm/sem.faketime_sem_$$"
    exec env LD_PRELOAD="$0" FAKETIME="@$1" FAKETIME_DONT_FAKE_MONOTONIC=1 \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" "${@:2}"' "$library" "$at" "$@" &
program=$!
trap 'kill "$program" 2>/dev/null' TERM INT HUP
wait "$program"
status=$?
# A signal ended the wait, not the program: it is ended too.
while kill -0 "$program" 2>/dev/null; do wait "$program"; status=$?; done
leftovers "$program"
exit "$status"
