#!/usr/bin/env bash
# Signing the Windows release files with a throwaway self-signed certificate: the module,
# both tools, the installer and the uninstaller it installs each verify against it; and the
# signed files are exactly the unsigned ones with the signatures put on (attaching the
# signatures to the unsigned files gives them byte for byte), which is how a signed release
# is checked by rebuilding it (docs/release.md). Signing that fails stops the installer.
# Made from the Windows cross-build.
#
#   signing-test.sh WORK_FOLDER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"
work="$(realpath -m "${1:?usage: signing-test.sh WORK_FOLDER}")"
failures=0
check() {   # DESCRIPTION COMMAND...: runs the command, counts a failure
    local what="$1"; shift
    if "$@" >"$work/check.log" 2>&1; then echo "ok: $what"
    else echo "FAIL: $what"; sed 's/^/  /' "$work/check.log"; failures=$((failures + 1)); fi
}
rm -rf "$work"
mkdir -p "$work/signatures"
unset TALLYHOARD_SIGN_PKCS12 TALLYHOARD_SIGN_PASSWORD_FILE TALLYHOARD_SIGN_TIMESTAMP_URL TALLYHOARD_SIGNATURES TALLYHOARD_SIGN_CAFILE

openssl req -x509 -newkey rsa:3072 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
    -subj "/CN=Tallyhoard throwaway test certificate" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
head -c 24 /dev/urandom | base64 > "$work/password"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" -passout "file:$work/password"

# The same build staged three times: unsigned, signed, and rebuilt with the signatures the
# signed one made; the last two also packed into the installer.
#   make_windows_files FOLDER
make_windows_files() {
    stage_release "$windows_build_dir" "$1/files" windows
    "$steps/windows-installer.sh" --staged "$1/files" "$1/installer.exe"
}
# The files are named relative to the folder it runs in, as docs/release.md's commands do.
stage_release "$windows_build_dir" "$work/unsigned/files" windows
(cd "$work" && TALLYHOARD_SIGN_PKCS12=cert.p12 TALLYHOARD_SIGN_PASSWORD_FILE=password \
    TALLYHOARD_SIGNATURE_FOLDER="$work/signatures" make_windows_files "$work/signed")
tar -C "$work" -czf "$work/signatures.tar.gz" signatures
(cd "$work" && TALLYHOARD_SIGNATURES=signatures.tar.gz TALLYHOARD_SIGN_CAFILE=cert.pem make_windows_files "$work/rebuilt")

programs=(installer.exe)
while read -r program; do programs+=("files/${program#*|}"); done < <(windows_programs "$work/unsigned/files")
for program in "${programs[@]}"; do
    check "$program is signed, and its signature verifies against the certificate" \
        osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed/$program"
    [ "$program" = installer.exe ] \
        || check "$program unsigned has no signature" bash -c "! osslsigncode verify -CAfile '$work/cert.pem' -in '$work/unsigned/$program'"
    check "$program rebuilt unsigned, with the release's signature attached, is the signed file byte for byte" \
        cmp "$work/signed/$program" "$work/rebuilt/$program"
done
check "the signatures are those of the five programs" \
    diff <(ls "$work/signatures") <(printf '%s\n' Tallyhoard.vst3.p7s installer.exe.p7s tallyhoard-inspect.exe.p7s tallyhoard-names.exe.p7s uninstall.exe.p7s)

# Signing that cannot be done stops the installer, and leaves none: here the uninstaller's
# alone (a release's signatures without it), and a password given without a certificate.
tar -C "$work" -czf "$work/no-uninstaller.tar.gz" --exclude uninstall.exe.p7s signatures
check "an uninstaller that cannot be signed stops the installer" bash -c "! TALLYHOARD_SIGNATURES='$work/no-uninstaller.tar.gz' \
    TALLYHOARD_SIGN_CAFILE='$work/cert.pem' '$steps/windows-installer.sh' --staged '$work/unsigned/files' '$work/unsigned-uninstaller.exe' \
    && [ ! -e '$work/unsigned-uninstaller.exe' ]"
check "a password without a certificate stops the installer" bash -c "! TALLYHOARD_SIGN_PASSWORD_FILE='$work/password' \
    '$steps/windows-installer.sh' --staged '$work/unsigned/files' '$work/no-certificate.exe' && [ ! -e '$work/no-certificate.exe' ]"

# The uninstaller exists only inside the installer: install under Wine and check the one installed.
source "$lib/wine-env.sh"
export WINEPREFIX="$work/wine"
new_wine_prefix "$WINEPREFIX"
timeout 300 wine "$work/signed/installer.exe" /S >/dev/null 2>&1 || true
uninstaller="$WINEPREFIX/drive_c/Program Files/Tallyhoard/uninstall.exe"
check "the installed uninstaller is signed, and its signature verifies against the certificate" \
    osslsigncode verify -CAfile "$work/cert.pem" -in "$uninstaller"
wineserver -k || true

[ "$failures" = 0 ] || { echo "FAIL: $failures checks failed"; exit 1; }
echo "every signed file verifies, and each is its unsigned reproducible file with its signature attached"
