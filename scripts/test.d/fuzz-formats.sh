#!/usr/bin/env bash
# Fuzz stage of the sample-file readers (tools/fuzz/fuzz_formats.cpp); see scripts/fuzz.sh.
# Bounded like the other stages by FUZZ_SECONDS.
exec bash "$(dirname "$0")/../fuzz.sh" tools formats
