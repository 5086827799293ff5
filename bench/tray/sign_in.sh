#!/usr/bin/env bash
# Puts a session token for USER_ID in the session's keyring, where Kelvora looks for it (unsigned: Kelvora reads
# its claims and leaves checking it to the web service, which the measurement never reaches).
set -euo pipefail
part() { printf '%s' "$1" | base64 -w0 | tr '+/' '-_' | tr -d '='; }
token="$(part '{"alg":"HS256","typ":"JWT"}').$(part "{\"sub\":\"$1\",\"email\":\"$1@example.test\"}").$(part unsigned)"
printf '%s' "$token" | secret-tool store --label="Kelvora session token" xdg:schema com.kelvora.Token \
  service com.kelvora.production account AuthToken
