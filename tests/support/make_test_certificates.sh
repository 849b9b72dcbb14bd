#!/bin/sh
# Makes the certificates of the TLS tests in DIR with the openssl command line, so that no key
# material lives in the repository: a test CA; server certificates signed by it for localhost and
# 127.0.0.1 (good.pem), the same but expired (expired.pem), one for another host only
# (otherhost.pem); and one for localhost signed by a CA nobody trusts (unknownca.pem). Each NAME.pem
# has its key in NAME.key. EC keys: made in milliseconds.
set -eu
cd "$1"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

ca() {  # NAME
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -subj "/CN=Corvane test CA $1" -days 3 -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}

server() {  # NAME CA DAYS SUBJECT-ALT-NAMES (DAYS -1: expired yesterday)
  key "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=$1" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "$4" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days "$3" -extfile "$1.ext" \
    -out "$1.pem" 2>/dev/null
}

ca ca
ca stranger
server good ca 3 "DNS:localhost,IP:127.0.0.1"
server expired ca -1 "DNS:localhost,IP:127.0.0.1"
server otherhost ca 3 "DNS:mail.other.test"
server unknownca stranger 3 "DNS:localhost,IP:127.0.0.1"
