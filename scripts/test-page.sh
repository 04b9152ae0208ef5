#!/usr/bin/env bash
# The page tests: the real page in Debian's Chromium (playwright-core), in its sample mode
# and against the real program on simulated PCs.
set -euo pipefail
cd "$(dirname "$0")/.."
node --test --test-concurrency=1 tests/page/*.test.js
