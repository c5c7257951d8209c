#!/usr/bin/env bash
# Signs a Windows program in place (Authenticode, SHA-256, with Debian's osslsigncode), under
# a NAME that its signature is kept by:
#   TALLYHOARD_SIGN_PKCS12         the certificate and its key, a PKCS#12 file
#   TALLYHOARD_SIGN_PASSWORD_FILE  a file holding its password
#   TALLYHOARD_SIGN_TIMESTAMP_URL  a time-stamp server (RFC 3161), optional
# or, to check a signed release by rebuilding it, attaches the signature the release made,
# which must verify against the system's trusted certificates or those of a file:
#   TALLYHOARD_SIGNATURES          the release's Tallyhoard-VERSION-windows-signatures.tar.gz
#   TALLYHOARD_SIGN_CAFILE         trusted certificates (PEM) in place of the system's, optional
# With TALLYHOARD_SIGNATURE_FOLDER set, the signature is also kept there as NAME.p7s.
#
#   scripts/steps/sign.sh NAME FILE
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

name="${1:?usage: sign.sh NAME FILE}"
file="${2:?usage: sign.sh NAME FILE}"
command -v osslsigncode >/dev/null || "$steps/deps.sh" osslsigncode

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ -n "${TALLYHOARD_SIGNATURES:-}" ]; then
    tar -xzOf "$TALLYHOARD_SIGNATURES" "signatures/$name.p7s" > "$work/signature.p7s" \
        || fail "$TALLYHOARD_SIGNATURES holds no signature for $name"
    trusted=()
    [ -z "${TALLYHOARD_SIGN_CAFILE:-}" ] || trusted=(-CAfile "$TALLYHOARD_SIGN_CAFILE")
    osslsigncode attach-signature -sigin "$work/signature.p7s" "${trusted[@]}" -in "$file" -out "$work/signed" >&2 \
        || fail "the release's signature for $name does not verify on the file built here"
else
    [ -n "${TALLYHOARD_SIGN_PKCS12:-}" ] || fail "no certificate to sign $name with: set TALLYHOARD_SIGN_PKCS12 (docs/release.md)"
    [ -r "${TALLYHOARD_SIGN_PASSWORD_FILE:-}" ] \
        || fail "TALLYHOARD_SIGN_PASSWORD_FILE must name a readable file holding the password of $TALLYHOARD_SIGN_PKCS12"
    timestamp=()
    [ -z "${TALLYHOARD_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$TALLYHOARD_SIGN_TIMESTAMP_URL")
    osslsigncode sign -pkcs12 "$TALLYHOARD_SIGN_PKCS12" -readpass "$TALLYHOARD_SIGN_PASSWORD_FILE" -h sha256 \
        -n Tallyhoard "${timestamp[@]}" -in "$file" -out "$work/signed" >&2 \
        || fail "cannot sign $name with $TALLYHOARD_SIGN_PKCS12"
fi
# The signed copy takes the file's place, with its mode.
chmod --reference="$file" "$work/signed"
mv "$work/signed" "$file"
say "signed $name"

if [ -n "${TALLYHOARD_SIGNATURE_FOLDER:-}" ]; then
    osslsigncode extract-signature -in "$file" -out "$TALLYHOARD_SIGNATURE_FOLDER/$name.p7s" >&2
fi
