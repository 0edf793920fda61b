#!/usr/bin/env bash
# tools/apt-source.sh against apt configurations of both forms: it must name the archive the
# release comes from (a machine's own mirror or proxy), the distribution's own where apt's fetched
# release files say which it is, carry its options over, skip what apt skips, and fail clearly
# when the release has no source.
set -uo pipefail
script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tools/apt-source.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# check <name> <expected output, or "fail"> : runs the script on $work/<name>, apt's lists in
# $work/<name>/lists
check() {
  local out status
  out="$("$script" bookworm bookworm-backports "$work/$1" "$work/$1/lists" 2>&1)"; status=$?
  if [ "$2" = fail ]; then
    [ $status -eq 1 ] && [[ "$out" == *"no enabled source of bookworm"* ]] && return
  else
    [ $status -eq 0 ] && [ "$out" = "$2" ] && return
  fi
  echo "apt_source_test: $1: got status $status, \"$out\"; expected \"$2\"" >&2
  failures=$((failures + 1))
}
put() { mkdir -p "$(dirname "$work/$1")"; cat > "$work/$1"; }

put oneline/sources.list <<'X'
# deb http://first.invalid/debian bookworm main
deb-src http://src.invalid/debian bookworm main
deb http://security.invalid/debian-security bookworm-security main
deb [ arch=amd64,i386 signed-by=/etc/keys/mirror.gpg ] http://mirror.invalid:3142/debian bookworm main contrib
X
check oneline "deb [arch=amd64,i386 signed-by=/etc/keys/mirror.gpg] http://mirror.invalid:3142/debian bookworm-backports main"

put deb822/sources.list.d/a-disabled.sources <<'X'
Types: deb
URIs: http://off.invalid/debian
Suites: bookworm
Components: main
Enabled: no
X
put deb822/sources.list.d/b-inline-key.sources <<'X'
Types: deb-src deb
URIs: http://proxy.invalid/debian http://other.invalid/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 -----END PGP PUBLIC KEY BLOCK-----
X
put deb822/sources.list.d/c-later.list <<'X'
deb http://later.invalid/debian bookworm main
X
check deb822 "deb http://proxy.invalid/debian bookworm-backports main"

put mixed/sources.list <<'X'
deb http://updates-only.invalid/debian bookworm-updates main
X
put mixed/sources.list.d/debian.sources <<'X'
# the release
Types: deb
URIs: http://local.invalid/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/archive.gpg
Trusted: yes
X
check mixed "deb [signed-by=/usr/share/keyrings/archive.gpg trusted=yes] http://local.invalid/debian bookworm-backports main"

put none/sources.list.d/other.sources <<'X'
Types: deb
URIs: http://other.invalid/debian
Suites: trixie
Components: main
X
check none fail

# A vendor's and a local repository serve the codename too and sort first; the release files apt
# fetched say which archive is the distribution's. Without them, the first source is taken.
distro="$(. /etc/os-release && echo "$ID")"
put vendor/sources.list.d/a-vendor.list <<'X'
deb [trusted=yes] file:/srv/local-repo bookworm main
deb http://vendor.invalid/apt bookworm main
X
put vendor/sources.list.d/debian.sources <<'X'
Types: deb
URIs: http://user:secret@mirror.invalid:3142/debian/
Suites: bookworm bookworm-updates
Components: main
X
put vendor/lists/vendor.invalid_apt_dists_bookworm_Release <<<"Origin: Vendor"
put vendor/lists/_srv_local-repo_dists_bookworm_Release <<<"Origin: Local"
printf -- '-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nOrigin: %s\nCodename: bookworm\n' "${distro^}" |
  put vendor/lists/mirror.invalid:3142_debian_dists_bookworm_InRelease
check vendor "deb http://user:secret@mirror.invalid:3142/debian/ bookworm-backports main"
cp -r "$work/vendor" "$work/unfetched" && rm -r "$work/unfetched/lists"
check unfetched "deb [trusted=yes] file:/srv/local-repo bookworm-backports main"

# A deb822 value may go on over the next lines, and an IPv6 host's lists file name has no
# brackets: the distribution's archive is still told from the vendor's before it.
put continued/sources.list <<'X'
deb http://vendor.invalid/apt bookworm main
X
put continued/sources.list.d/debian.sources <<'X'
Types: deb
URIs: http://vendor.invalid/apt
 http://mirror.invalid/debian
Suites: bookworm-updates
 bookworm
X
put continued/lists/vendor.invalid_apt_dists_bookworm_Release <<<"Origin: Vendor"
put continued/lists/mirror.invalid_debian_dists_bookworm_Release <<<"Origin: ${distro^}"
check continued "deb http://mirror.invalid/debian bookworm-backports main"
put ipv6/sources.list <<'X'
deb http://vendor.invalid/apt bookworm main
deb http://[fd00::1]:3142/debian bookworm main
X
put ipv6/lists/vendor.invalid_apt_dists_bookworm_Release <<<"Origin: Vendor"
put ipv6/lists/fd00::1:3142_debian_dists_bookworm_Release <<<"Origin: ${distro^}"
check ipv6 "deb http://[fd00::1]:3142/debian bookworm-backports main"

# apt's booleans, and the options a deb822 paragraph carries.
for off in false False no 0; do
  printf 'Types: deb\nURIs: http://off-%s.invalid/debian\nSuites: bookworm\nEnabled: %s\n\n' "$off" "$off"
done | put options/sources.list.d/archive.sources
cat >> "$work/options/sources.list.d/archive.sources" <<'X'
Types: deb
URIs: http://archive.invalid/debian
Suites: bookworm
Components: main
Enabled: yes
Architectures: amd64 i386
Signed-By: /etc/keys/archive.gpg
Check-Valid-Until: no
X
check options "deb [arch=amd64,i386 signed-by=/etc/keys/archive.gpg check-valid-until=no] http://archive.invalid/debian bookworm-backports main"

# apt skips file names with characters other than letters, digits, "_", "-" and ".".
put "spaces/sources.list.d/a vendor.list" <<<"deb http://spaced.invalid/apt bookworm main"
put "spaces/sources.list.d/b~.list" <<<"deb http://tilde.invalid/apt bookworm main"
put spaces/sources.list.d/c_named.list <<<"deb http://named.invalid/debian bookworm main"
check spaces "deb http://named.invalid/debian bookworm-backports main"

[ $failures -eq 0 ] && echo "apt_source_test: all cases passed"
exit $((failures > 0))
