#!/usr/bin/env bash
# The commit-msg hook: which messages it lets through and which it stops.
set -uo pipefail
hook="$1"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
failures=0
check() {  # expected(pass|fail) description message
  printf '%b' "$3" > "$work/msg"
  if "$hook" "$work/msg" 2> "$work/err"; then got=pass; else got=fail; fi
  if [ "$got" != "$1" ]; then
    echo "FAIL: $2: expected $1, got $got"; cat "$work/err"; failures=$((failures + 1))
  fi
}
s72="$(printf 'a%.0s' $(seq 72))"
ko72="$(printf '가%.0s' $(seq 72))"   # 72 characters, 216 bytes
check pass "a 72-character subject"            "$s72\n"
check fail "a 73-character subject"            "${s72}b\n"
check pass "72 Korean characters count as 72"  "$ko72\n\nbody\n"
check pass "a subject, a blank line, a body"   "Short subject\n\nWhy it changed, at length: $s72 $s72\n"
check fail "a body glued to the subject"       "Short subject\nno blank line before this\n"
check pass "comments and blank lines first"    "# Please enter the commit message\n\nShort subject\n"
check pass "git's comments after the subject"  "Short subject\n# On branch main\n"
check fail "a long subject after comments"     "# comment\n${s72}b\n"
check pass "an empty message is left to git"   "# only comments\n\n"
[ "$failures" -eq 0 ] && echo "commit-msg: all cases behave"
exit "$failures"
