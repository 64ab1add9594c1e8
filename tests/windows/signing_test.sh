#!/usr/bin/env bash
# Signing with a throwaway CA and code-signing certificate (openssl): the programs
# of the zip and the installer (with the uninstaller inside) are signed, each
# signature verifies against that CA with osslsigncode (not under Wine: Wine's
# WinVerifyTrust accepts any root), one changed byte fails verification, and the
# password does not show in the output (the sign script passes it through a file).
#   signing_test.sh ZIP MAKE_INSTALLER SIGN SIGN_ZIP
set -euo pipefail
zip=$(realpath "$1") make_installer=$(realpath "$2") sign=$(realpath "$3") sign_zip=$(realpath "$4")
work=$(mktemp -d /tmp/lumora-signing.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "signing test: $*" >&2; exit 1; }
cd "$work"

# The CA, and a code-signing certificate it issued, with its key in a PKCS#12 file.
password="pw-$RANDOM$RANDOM-not-for-logs"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Lumora test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout sign.key -out sign.csr -subj "/CN=Lumora test signer" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > ext.cnf
openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out sign.pem -days 2 -extfile ext.cnf 2>/dev/null
openssl pkcs12 -export -inkey sign.key -in sign.pem -certfile ca.pem -out sign.p12 -passout "pass:$password" 2>/dev/null
export LUMORA_SIGN_CERT="$work/sign.p12" LUMORA_SIGN_PASSWORD="$password"
unset LUMORA_SIGN_TIMESTAMP_URL

verify() { osslsigncode verify -CAfile "$work/ca.pem" -in "$1" > "$work/verify.txt" 2>&1; }
expect_signed() { # file, what
  verify "$1" || fail "$2 does not verify: $(tail -5 "$work/verify.txt")"
  grep -q "Message digest algorithm *: SHA256" "$work/verify.txt" || fail "$2 is not signed with SHA-256"
  grep -q "Lumora test signer" "$work/verify.txt" || fail "$2 is not signed by the test certificate"
}

# The zip's programs, signed inside the zip; the installer made from it and signed.
cp "$zip" .
pkg="$work/$(basename "$zip")"
"$sign_zip" "$pkg" > sign-zip.txt 2>&1 || fail "sign-zip failed: $(cat sign-zip.txt)"
mkdir unpacked && (cd unpacked && cmake -E tar xf "$pkg")
exe=$(find unpacked -name lumora-vpn.exe)
expect_signed "$exe" lumora-vpn.exe
core=$(find unpacked -path '*third_party/sing-box/sing-box.exe')
[ -n "$core" ] && expect_signed "$core" sing-box.exe
setup=$(LUMORA_NSIS_COMPRESSOR=off "$make_installer" "$pkg" "$work/out" 2> make.txt | tail -1) ||
  fail "make-installer failed: $(tail -5 make.txt)"
"$sign" "$setup" > sign.txt 2>&1 || fail "signing the installer failed: $(cat sign.txt)"
expect_signed "$setup" "the installer"
# The uninstaller the installer carries was signed while the installer was made.
grep -q "sign: signed .*" make.txt || fail "the uninstaller was not signed: $(tail -5 make.txt)"
# Signed again (a re-run of the release): still one valid signature.
"$sign" "$setup" >> sign.txt 2>&1 || fail "signing the installer again failed"
expect_signed "$setup" "the installer signed twice"
{ grep -q "Number of verified signatures: 1" "$work/verify.txt" && ! grep -q "Signature Index: 1" "$work/verify.txt"; } || fail "signing twice left more than one signature"
grep -rqF "$password" sign-zip.txt sign.txt make.txt && fail "the password appeared in the output"

# One changed byte in the middle of the signed program fails verification.
cp "$exe" changed.exe
size=$(stat -c %s changed.exe)
offset=$((size / 2))
byte=$(od -An -tu1 -j "$offset" -N1 changed.exe | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of=changed.exe bs=1 seek="$offset" conv=notrunc 2>/dev/null
cmp -s "$exe" changed.exe && fail "the byte was not changed"
verify changed.exe && fail "a changed file still verifies"
# And a certificate from another CA is not trusted.
openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj "/CN=Other CA" 2>/dev/null
osslsigncode verify -CAfile other.pem -in "$exe" >/dev/null 2>&1 && fail "verifies against a CA that did not issue the certificate"

# Without the certificate nothing is signed, with a clear error.
if LUMORA_SIGN_CERT="" "$sign" "$setup" 2> nocert.txt; then fail "signed without a certificate"; fi
grep -q LUMORA_SIGN_CERT nocert.txt || fail "no clear error without a certificate: $(cat nocert.txt)"
echo "signing test: lumora-vpn.exe${core:+, sing-box.exe}, the installer verified; a changed byte and another CA refused"
