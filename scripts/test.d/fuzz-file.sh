#!/usr/bin/env bash
# Fuzz stage of the vector-file reader (dsp/fuzz/fuzz_file.cpp); see scripts/fuzz.sh.
exec bash "$(dirname "$0")/../fuzz.sh" dsp file
