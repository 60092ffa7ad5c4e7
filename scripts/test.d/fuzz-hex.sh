#!/usr/bin/env bash
# Fuzz stage of the Intel HEX loader (tarvik/fuzz/fuzz_hex.cpp), also seeded with the HEX test
# fixtures; see scripts/fuzz.sh.
cd "$(dirname "$0")/../.."
exec bash scripts/fuzz.sh tarvik hex tarvik/tests/fixtures
