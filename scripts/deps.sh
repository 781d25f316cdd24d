#!/usr/bin/env bash
# Installs what building, running and testing need: Debian packages (only the missing ones, after one
# apt-get update) and the npm packages from the committed lock files.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libfmt-dev nlohmann-json3-dev libsqlite3-dev libbrotli-dev libssl-dev libsecret-1-dev libcurl4-openssl-dev libarchive-dev libcpp-httplib-dev libsimdjson-dev libxxhash-dev
  dbus gnome-keyring openssl
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libxcb1-dev libxcb-keysyms1-dev libxcb-xkb-dev libxcb-randr0-dev libxcb-shape0-dev libxcb-ewmh-dev libxcb-screensaver0-dev qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
  libqt6webenginecore6-bin libqt6opengl6-dev libgl-dev libxkbcommon-dev
  fonts-noto-cjk
  # Backup archives: ZIP with WinZip AES, and the archiver the interop tests check them with.
  libzip-dev zlib1g-dev 7zip
  # Emoji in titles and notes.
  fonts-noto-color-emoji
  nodejs
  xvfb xauth openbox xdotool x11-utils imagemagick
  # The desktop-mode tests turn the window manager's show-desktop on and off.
  wmctrl
  # The tray tests dock the icon in a system tray of their own.
  trayer
  # The shortcut tests hold a key as another X client through libX11.
  python3 libx11-6
  # The session tests stand in for logind on a private bus.
  python3-dbusmock
  # The reminder tests show notifications through a real notification daemon on a private bus.
  dunst
  # The start-up reminder tests run the program on a moved clock.
  faketime
  # The CalDAV client reads multistatus XML; its tests run against a real CalDAV server.
  libpugixml-dev radicale
  # The ActiveSync stand-in and the codec tests read and write WBXML with these tools.
  libwbxml2-utils
  # The privacy thread reads protected reminders' local times from the system's zone database.
  libhowardhinnant-date-dev tzdata
  # Recording: the sound server's client library and FFmpeg's AAC encoder and M4A muxer; the recording
  # tests run a PulseAudio daemon of their own and read the files with ffprobe and ffmpeg.
  libpulse-dev libavcodec-dev libavformat-dev libswresample-dev pulseaudio pulseaudio-utils ffmpeg
  # Attachments and links open in the desktop's default application.
  xdg-utils
  # The copy tests read the X clipboard back.
  xclip
  # The export tests open the written Word, CSV and XLS files in an independent office suite.
  libreoffice-writer-nogui libreoffice-calc-nogui poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
done
# npm ships with nodejs on some sources and as its own package on Debian's.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "deps: installing ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

npm_ci() {
  local dir=$1
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}
[ -f ui/package-lock.json ] && npm_ci ui
[ -f tests/e2e/package-lock.json ] && npm_ci tests/e2e
exit 0
