#!/bin/sh
# Makes the stand-in's test certificates in the given folder (run by the build, never committed):
# a test CA, a server certificate for 127.0.0.1 and localhost, one for another host name signed
# by the same CA, and an unrelated CA.
set -eu
openssl="$1"
out="$2"
mkdir -p "$out"
cd "$out"
days=3650
"$openssl" req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" -subj "/CN=KavroBooks Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout ca.key -out ca.pem 2>/dev/null
"$openssl" req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" -subj "/CN=Unrelated Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout other-ca.key -out other-ca.pem 2>/dev/null
issue() {
    name="$1"; cn="$2"; san="$3"
    "$openssl" req -newkey rsa:2048 -nodes -sha256 -subj "/CN=$cn" -keyout "$name.key" \
        -out "$name.csr" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
        "$san" >"$name.ext"
    "$openssl" x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 \
        -days "$days" -extfile "$name.ext" -out "$name.pem" 2>/dev/null
    rm -f "$name.csr" "$name.ext"
}
issue server localhost "DNS:localhost,IP:127.0.0.1"
issue wrong-host mail.invalid "DNS:mail.invalid"
