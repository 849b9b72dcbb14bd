#!/bin/sh
# Runs a private Dovecot in the foreground for the mailbox tests: its configuration, state and one
# user's Maildir under DIR (which must exist), IMAP, IMAPS, POP3 and POP3S on 127.0.0.1 at the
# ports given, the user's password checked against a SHA512-CRYPT hash made here, the certificate
# and key given (made at test time). Nothing of the system's Dovecot is touched; stop it by its PID
# (this script execs dovecot). OPTIONS, comma-separated: "nomove" hides the MOVE capability (the
# COPY, STORE and EXPUNGE path), "notls" runs without TLS (no STARTTLS offered, no TLS ports),
# "prefix" keeps every folder under the personal namespace "INBOX." with the separator "." (as
# Courier and older Cyrus do), "oauth2" also takes XOAUTH2 and OAUTHBEARER with a JWT signed by an
# HMAC key made here, checked by Dovecot itself (no token server): DIR/oauth2-token is a good token
# for USER, valid for an hour; "xoauth2" is the same with XOAUTH2 as the only token mechanism (as
# Microsoft's servers offer).
#   dovecot_instance.sh DIR IMAP IMAPS POP3 POP3S CERT KEY USER PASSWORD [OPTIONS]
set -eu
dir=$1 imap=$2 imaps=$3 pop3=$4 pop3s=$5 cert=$6 key=$7 user=$8 password=$9
options=${10:-}
mkdir -p "$dir/run" "$dir/mail"
uid=$(id -u) gid=$(id -g)
unprivileged=
if [ "$uid" -ne 0 ]; then
  # Run wholly as this user: no privileged ports, no chroot, no other users.
  me=$(id -un)
  unprivileged="default_internal_user = $me
default_internal_group = $(id -gn)
default_login_user = $me
service anvil {
  chroot =
}
service imap-login {
  chroot =
}
service pop3-login {
  chroot =
}"
else
  # Dovecot will not read mail as root: the Maildir belongs to an unprivileged user.
  uid=$(id -u nobody) gid=$(id -g nobody)
  chown -R "$uid:$gid" "$dir/mail"
  chmod 755 "$dir"
fi
hash=$(printf '%s' "$password" | openssl passwd -6 -stdin)
printf '%s:{SHA512-CRYPT}%s:%s:%s::%s\n' "$user" "$hash" "$uid" "$gid" "$dir/mail" > "$dir/users"
chmod 644 "$dir/users"

case ",$options," in *,notls,*) ssl=no imaps_ssl=no ;; *) ssl=yes imaps_ssl=yes ;; esac
case ",$options," in *,nomove,*) capability="imap_capability = IMAP4rev1 LITERAL+ SASL-IR LOGIN-REFERRALS ID ENABLE IDLE SORT UIDPLUS LIST-EXTENDED I18NLEVEL=1 NAMESPACE UNSELECT CHILDREN" ;; *) capability= ;; esac
case ",$options," in
  *,prefix,*) namespace="namespace inbox {
  inbox = yes
  prefix = INBOX.
  separator = .
}" ;;
  *) namespace= ;;
esac
case ",$options," in
  *,oauth2,*|*,xoauth2,*)
    # The key of the dict's path shared/<azp>/<alg>/<kid>, "default" without azp and kid.
    mkdir -p "$dir/keys/default/HS256"
    openssl rand -base64 32 | tr -d '\n' > "$dir/keys/default/HS256/default"
    hmac=$(openssl base64 -d -A < "$dir/keys/default/HS256/default" | od -An -v -tx1 | tr -d ' \n')
    chmod -R a+rX "$dir/keys"
    cat > "$dir/oauth2.conf.ext" <<OAUTH
introspection_mode = local
local_validation_key_dict = fs:posix:prefix=$dir/keys/
username_attribute = sub
OAUTH
    chmod 644 "$dir/oauth2.conf.ext"
    base64url() { openssl base64 -A | tr '+/' '-_' | tr -d '='; }
    now=$(date +%s)
    body=$(printf '{"alg":"HS256","typ":"JWT"}' | base64url).$(printf '{"sub":"%s","iat":%s,"exp":%s}' "$user" "$now" $((now + 3600)) | base64url)
    signature=$(printf '%s' "$body" | openssl dgst -sha256 -mac HMAC -macopt "hexkey:$hmac" -binary | base64url)
    printf '%s.%s' "$body" "$signature" > "$dir/oauth2-token"
    case ",$options," in *,xoauth2,*) tokens=xoauth2 ;; *) tokens="xoauth2 oauthbearer" ;; esac
    mechanisms="$tokens plain login"
    oauth2_passdb="passdb {
  driver = oauth2
  mechanisms = $tokens
  args = $dir/oauth2.conf.ext
}"
    ;;
  *) mechanisms="plain login" oauth2_passdb= ;;
esac
if [ "$ssl" = yes ]; then
  tls="ssl_cert = <$cert
ssl_key = <$key"
  secure_ports="    inet_listener imaps {
      address = 127.0.0.1
      port = $imaps
      ssl = yes
    }"
  secure_pop3="    inet_listener pop3s {
      address = 127.0.0.1
      port = $pop3s
      ssl = yes
    }"
else
  tls= secure_ports= secure_pop3=
fi

cat > "$dir/dovecot.conf" <<CONF
base_dir = $dir/run
state_dir = $dir/run
instance_name = corvane-$(basename "$dir")
log_path = $dir/dovecot.log
info_log_path = $dir/dovecot.log
auth_verbose = yes
auth_failure_delay = 0
protocols = imap pop3
listen = 127.0.0.1
ssl = $ssl
$tls
first_valid_uid = 1
disable_plaintext_auth = no
auth_mechanisms = $mechanisms
mail_location = maildir:$dir/mail
pop3_uidl_format = %08Xu%08Xv
$capability
$namespace
$unprivileged
$oauth2_passdb
passdb {
  driver = passwd-file
  args = scheme=SHA512-CRYPT $dir/users
}
userdb {
  driver = passwd-file
  args = $dir/users
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $imap
  }
$secure_ports
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $pop3
  }
$secure_pop3
}
# No growing delay after failed logins: the tests fail some on purpose.
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service stats {
  unix_listener stats-reader {
    mode = 0666
  }
  unix_listener stats-writer {
    mode = 0666
  }
}
CONF
exec /usr/sbin/dovecot -c "$dir/dovecot.conf" -F
