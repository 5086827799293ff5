# Sourced by the tray benchmarks. start_stand_in BUILD_DIR LOG EMAIL: starts the local stand-in of the web service
# (its pid in $devservice), points Kelvora at it as at the real one, and keeps a session token for EMAIL in the
# desktop session's keyring, so every Kelvora started afterwards is signed in, live updates connected, nothing
# retrying.
start_stand_in() {
  "$1/bin/kelvora-devservice" --port 0 >"$2" 2>&1 &
  devservice=$!
  for _ in $(seq 100); do grep -qs '^api=' "$2" && break; sleep 0.05; done
  for kv in $(head -n1 "$2"); do
    case $kv in
      api=*) export KELVORA_API_HOST=${kv#api=} ;;
      web=*) export KELVORA_WEB_APP_HOST=${kv#web=} ;;
      realtime=*) export KELVORA_REALTIME_HOST=${kv#realtime=} ;;
    esac
  done
  export KELVORA_PUBLISHABLE_KEY=local-stand-in
  curl -s "$KELVORA_API_HOST/__admin/token" -d "{\"email\":\"$3\"}" | jq -j .token |
    secret-tool store --label="Kelvora session token" xdg:schema com.kelvora.Token service com.kelvora.production \
      account AuthToken
}
