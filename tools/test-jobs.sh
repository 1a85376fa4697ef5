# How many tests ./test.sh and tools/under-load.sh run side by side: one per
# core. Most tests wait on a display or a process more than they compute;
# the few that must not share something say so with a resource lock.
# shellcheck shell=bash
test_jobs=$(nproc)
