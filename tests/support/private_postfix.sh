#!/bin/sh
# Runs a private Postfix instance in the foreground, for tests and benchmarks: its own configuration
# and queue under DIR (created), smtpd on 127.0.0.1:PORT offering PIPELINING and CHUNKING, nothing
# of the system's Postfix touched. With RELAY ("host:port") every mail goes on to it over SMTP;
# without, it is discarded. Needs root (master drops to the postfix user). Stop it by its PID (this
# script execs master); a second smtpd on PORT+1 offers no CHUNKING, for side-by-side figures.
# SETTINGS, one "name = value" a line, replace or add main.cf parameters; SERVICES are more
# master.cf lines (say a local or virtual delivery agent those settings route to).
#   private_postfix.sh DIR PORT [RELAY [SETTINGS [SERVICES]]]
set -eu
dir=$1
port=$2
relay=${3:-}
settings=${4:-}
services=${5:-}
mkdir -p "$dir"
chmod 755 "$dir"
if [ -n "$relay" ]; then
  transport="relayhost = [${relay%:*}]:${relay##*:}
default_transport = smtp"
else
  transport="default_transport = discard"
fi
cat > "$dir/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $dir/queue
data_directory = $dir/data
maillog_file = $dir/maillog
maillog_file_prefixes = $dir
mail_owner = postfix
myhostname = corvane-test.localdomain
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
smtpd_relay_restrictions = permit_mynetworks, reject
smtpd_recipient_restrictions = permit_mynetworks, reject
smtp_tls_security_level = none
smtpd_tls_security_level = none
local_recipient_maps =
relay_domains =
$transport
smtp_destination_concurrency_limit = 4
in_flow_delay = 0
CONF
cat > "$dir/master.cf" <<CONF
127.0.0.1:$port inet n - n - - smtpd
127.0.0.1:$((port + 1)) inet n - n - - smtpd -o smtpd_discard_ehlo_keywords=chunking
cleanup unix n - n - 0 cleanup
qmgr unix n - n 300 1 qmgr
rewrite unix - - n - - trivial-rewrite
bounce unix - - n - 0 bounce
defer unix - - n - 0 bounce
trace unix - - n - 0 bounce
verify unix - - n - 1 verify
flush unix n - n 1000? 0 flush
proxymap unix - - n - - proxymap
smtp unix - - n - - smtp
relay unix - - n - - smtp
error unix - - n - - error
retry unix - - n - - error
discard unix - - n - - discard
anvil unix - - n - 1 anvil
scache unix - - n - 1 scache
postlog unix-dgram n - n - 1 postlogd
$services
CONF
if [ -n "$settings" ]; then
  # postconf edits in place: a parameter given twice in main.cf draws a warning from every daemon.
  saved_ifs=$IFS
  IFS='
'
  set -f
  postconf -c "$dir" -e $settings
  set +f
  IFS=$saved_ifs
fi
for queue in incoming active deferred bounce defer trace flush hold corrupt saved private public maildrop pid; do
  mkdir -p "$dir/queue/$queue"
done
mkdir -p "$dir/data"
chown -R postfix "$dir/queue" "$dir/data"
chown root "$dir/queue" "$dir/queue/pid"
chgrp postdrop "$dir/queue/public" "$dir/queue/maildrop"
chmod 730 "$dir/queue/public" "$dir/queue/maildrop"
exec /usr/lib/postfix/sbin/master -c "$dir" -d
