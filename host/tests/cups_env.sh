# Sourced by the printing tests: a CUPS server of the test's own, on a private
# socket with its own configuration, spool and logs under one folder, so the
# machine's cupsd (running or not) is neither needed nor touched. Defines
#   veq_cups_start DIR   start it; exports CUPS_SERVER (its socket)
#   veq_cups_stop        stop it and remove the per-queue cups-pdf files
#   veq_cups_pdf_queue NAME OUTDIR   a CUPS-PDF queue writing into OUTDIR
#   veq_cups_raw_queue NAME FILE     a raw queue whose device writes FILE
# Needs root (cupsd runs its backends as root, cups-pdf among them).

VEQ_CUPS_PID=
VEQ_CUPS_PDF_CONFS=()

veq_cups_start() {
  local d=$1
  mkdir -p "$d"/etc/ppd "$d"/spool/tmp "$d"/state "$d"/cache "$d"/log "$d"/bin/backend
  # The system's filters and cups-pdf, and one backend of the test's own:
  # cupsd 2.4 starts no process at all for a raw job to a file: device (the
  # job "completes" and the file stays empty), so the raw queue's device is
  # veqfile:PATH, which appends the job's bytes to PATH as they came.
  local part
  for part in filter daemon notifier monitor cgi-bin driver; do
    [ -e /usr/lib/cups/$part ] && ln -sfn /usr/lib/cups/$part "$d/bin/$part"
  done
  ln -sfn /usr/lib/cups/backend/cups-pdf "$d/bin/backend/cups-pdf"
  cat >"$d/bin/backend/veqfile" <<'SH'
#!/bin/sh
# Listing devices: none to offer.
[ $# -eq 0 ] && exit 0
exec cat "${6:--}" >>"${DEVICE_URI#veqfile:}"
SH
  chmod 755 "$d/bin/backend/veqfile"
  # Filters run as lp and must reach the spool and temporary folders, through
  # the test's own temporary folder as well.
  chmod 755 "$d"
  chmod o+x "$(dirname "$d")"
  cat >"$d/cups-files.conf" <<CONF
ServerRoot $d/etc
RequestRoot $d/spool
StateDir $d/state
CacheDir $d/cache
TempDir $d/spool/tmp
ServerBin $d/bin
DataDir /usr/share/cups
ErrorLog $d/log/error_log
AccessLog $d/log/access_log
PageLog $d/log/page_log
SystemGroup root
FileDevice Yes
CONF
  cat >"$d/cupsd.conf" <<CONF
LogLevel debug
# The document each job came with stays in the spool, for the test to read.
PreserveJobFiles Yes
Listen $d/cups.sock
Browsing No
WebInterface No
DefaultPolicy default
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cupsd -f -c "$d/cupsd.conf" -s "$d/cups-files.conf" >"$d/log/cupsd.out" 2>&1 &
  VEQ_CUPS_PID=$!
  export CUPS_SERVER=$d/cups.sock
  local i
  for i in $(seq 1 100); do
    # lpstat -r answers 0 either way; only its words tell.
    if [ -S "$d/cups.sock" ] && lpstat -r 2>/dev/null | grep -q 'is running'; then return 0; fi
    if ! kill -0 "$VEQ_CUPS_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "cupsd did not start:" >&2
  cat "$d/log/cupsd.out" "$d/log/error_log" >&2 2>/dev/null
  return 1
}

veq_cups_stop() {
  if [ -n "$VEQ_CUPS_PID" ]; then
    kill "$VEQ_CUPS_PID" 2>/dev/null
    wait "$VEQ_CUPS_PID" 2>/dev/null
    VEQ_CUPS_PID=
  fi
  local f
  for f in "${VEQ_CUPS_PDF_CONFS[@]}"; do rm -f "$f"; done
  VEQ_CUPS_PDF_CONFS=()
}

# cups-pdf reads its settings from /etc/cups only; a queue whose device is
# cups-pdf:/NAME reads cups-pdf-NAME.conf there, so each test's queue gets a
# file of its own and the machine's cups-pdf.conf is left as it is.
veq_cups_pdf_queue() {
  local name=$1 out=$2 conf=/etc/cups/cups-pdf-$1.conf
  mkdir -p "$out"
  chmod 777 "$out"
  printf 'Out %s\nAnonDirName %s\nSpool %s\nLog %s\n' "$out" "$out" "$out/spool" "$out" >"$conf"
  VEQ_CUPS_PDF_CONFS+=("$conf")
  lpadmin -p "$name" -v "cups-pdf:/$name" -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -E
}

veq_cups_raw_queue() {
  local name=$1 file=$2
  : >"$file"
  chmod 666 "$file"
  lpadmin -p "$name" -v "veqfile:$file" -E
}
