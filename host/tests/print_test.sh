#!/usr/bin/env bash
# Receipts straight to the receipt printer, on a CUPS server the test starts
# itself (cups_env.sh), under Xvfb:
#
# receipt  a page of the test's own, printed through the print routes by the
#          Linux window (print_check): each paper lands in a CUPS-PDF queue as
#          one page of its size, with no dialog (the route answers by itself);
#          the document the queue was given holds the receipt's text; a
#          missing, a stopped and a refusing printer each answer their failure.
# veqwin   the real program: its printers, its per-PC print settings
#          (printer.json, never the shop's record), the drawer's pulse in a raw
#          queue byte for byte, its page printed to a CUPS-PDF queue at the
#          roll's size, a missing printer's failure, and the guard.
#
#   print_test.sh receipt|veqwin PRINT_CHECK VEQWIN XCLOSE
set -euo pipefail
case=$1 print_check=$2 veqwin=$3 xclose=$4

here=$(dirname "$0")
source "$here/xvfb_env.sh"
source "$here/cups_env.sh"
trap 'veq_cups_stop; cleanup' EXIT
# A failure shows what the CUPS server said about its jobs as well.
fail_with_cups() {
  grep -E '^[EW] |\[Job [0-9]+\] (Started|PID|Job|File)' "$work/cups/log/error_log" 2>/dev/null |
    tail -n 30 >"$work/cups.log" || true
  fail "$@"
}
# No session bus here: keep GTK's own settings in memory.
export GSETTINGS_BACKEND=memory

veq_cups_start "$work/cups" || fail "cupsd did not start"
# Queue names of this run only: cups-pdf's per-queue file lives in /etc/cups.
pdfq=veqpdf$$ rawq=veqraw$$
veq_cups_pdf_queue "$pdfq" "$work/pdf" 2>/dev/null
veq_cups_raw_queue "$rawq" "$work/drawer.bin" 2>/dev/null
token=print-test-token-0123456789

# post ROUTE BODY: prints the answer's body, a blank and its status.
post() {
  curl -s -w ' %{http_code}' -H "X-Veq-Token: $token" -H 'Content-Type: application/json' \
    --data-binary "$2" "http://127.0.0.1:$port/.veq/$1"
}
get() { curl -s -H "X-Veq-Token: $token" "http://127.0.0.1:$port/.veq/$1"; }
expect() { # expect WHAT GOT WANTED
  [ "$2" = "$3" ] || fail "$1: got '$2', wanted '$3'"
}

# The width and height of a PDF's first page in whole millimetres.
page_mm() {
  pdfinfo "$1" | sed -n 's/^Page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1 \2/p' |
    awk '{ printf "%d x %d\n", $1 / 72 * 25.4 + 0.5, $2 / 72 * 25.4 + 0.5 }'
}
has_pdfs() { [ "$(ls "$work/pdf"/*.pdf 2>/dev/null | wc -l)" -ge "$1" ]; }

if [ "$case" = receipt ]; then
  "$print_check" "$here/print_receipt.html" "$token" >"$work/check.out" 2>"$work/check.log" &
  app=$!
  pids+=("$app")
  wait_for "$app" "the page" grep -q "page ready" "$work/check.log"
  port=$(sed -n 's/^port //p' "$work/check.out")

  # paper, length asked, the page it lands as (mm).
  n=0
  while read -r paper length wanted; do
    n=$((n + 1))
    expect "print $paper" "$(post print "{\"printer\":\"$pdfq\",\"paper\":\"$paper\",\"length_mm\":$length}")" '{"ok":true} 200'
    wait_until has_pdfs "$n" || fail_with_cups "PDF $n did not land"
    pdf=$(ls -t "$work/pdf"/*.pdf | head -n1)
    # cups-pdf writes the file as it converts: wait for the whole of it.
    wait_until pdfinfo "$pdf" || fail "PDF $n is not whole"
    expect "page of $paper" "$(page_mm "$pdf")" "$wanted"
    expect "pages of $paper" "$(pdfinfo "$pdf" | sed -n 's/^Pages: *//p')" 1
  done <<'CASES'
80 120 80 x 120
58 90 58 x 90
a4 20 210 x 297
CASES
  # Each job went out by itself: no print dialog was ever shown for it.
  ! xdotool search --name '^Print$' >/dev/null 2>&1 || fail "a print dialog is open"
  # What the window handed the queue: the receipt's own text, Arabic and
  # Latin; nothing of the screen behind it.
  first=$(ls "$work/cups/spool"/d*-001 | head -n1)
  text=$(pdftotext "$first" -)
  grep -q "Mango juice" <<<"$text" || fail "the receipt's text is not in the job: $text"
  grep -q "VEQ-42" <<<"$text" || fail "the invoice number is not in the job: $text"
  ! grep -q "sell screen" <<<"$text" || fail "the screen behind the receipt was printed"

  # Each failure by its name, and nothing sent for it.
  before=$(ls "$work/cups/spool"/d* | wc -l)
  expect "missing printer" "$(post print '{"printer":"veq-gone","paper":"80","length_mm":100}')" \
    '{"error":"missing_printer"} 404'
  cupsdisable "$pdfq"
  expect "stopped printer" "$(post print "{\"printer\":\"$pdfq\",\"paper\":\"80\",\"length_mm\":100}")" \
    '{"error":"printer_stopped"} 503'
  cupsenable "$pdfq"
  cupsreject "$pdfq"
  expect "refusing printer" "$(post print "{\"printer\":\"$pdfq\",\"paper\":\"80\",\"length_mm\":100}")" \
    '{"error":"job_refused"} 503'
  expect "jobs sent for failures" "$(ls "$work/cups/spool"/d* | wc -l)" "$before"
  "$xclose" "Vequora check" >/dev/null
  wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "the window did not close"
  exit 0
fi

if [ "$case" = veqwin ]; then
  mkdir -p "$work/app"
  cp "$veqwin" "$work/app/veqwin"
  VEQ_TOKEN=$token "$work/app/veqwin" >>"$work/app/log" 2>&1 &
  app=$!
  pids+=("$app")
  wait_for "$app" "port.txt" test -s "$work/app/veq-data/port.txt"
  port=$(cat "$work/app/veq-data/port.txt")
  wait_for "$app" "the store" get state

  listed=$(get printers)
  for q in "$pdfq" "$rawq"; do
    jq -e --arg q "$q" '.printers[] | select(.name == $q and .state == "idle" and .accepting)' \
      <<<"$listed" >/dev/null || fail "$q is not listed as idle: $listed"
  done

  # Settings: only a printer the system lists; kept beside window.json.
  expect "no settings yet" "$(get print-settings)" '{"at_once":false,"drawer":false,"printer":""}'
  expect "choose the raw queue" "$(post print-settings "{\"printer\":\"$rawq\",\"at_once\":true,\"drawer\":true}")" \
    "{\"at_once\":true,\"drawer\":true,\"printer\":\"$rawq\"} 200"
  expect "a printer not on this PC" "$(post print-settings '{"printer":"veq-gone","at_once":true}')" \
    '{"error":"missing_printer"} 404'
  expect "not JSON of settings" "$(post print-settings '{"printer":["x"]}')" '{"error":"invalid"} 400'
  expect "settings kept" "$(get print-settings)" "{\"at_once\":true,\"drawer\":true,\"printer\":\"$rawq\"}"
  expect "printer.json" "$(jq -r .printer "$work/app/veq-data/printer.json")" "$rawq"
  ! grep -a -q "$rawq" "$work/app/veq-data"/shop.db* || fail "the printer reached the shop's record"

  # The drawer's pulse, to the printer the settings name, as the very bytes.
  expect "drawer" "$(post drawer '{}')" '{"ok":true} 200'
  wait_for "$app" "the pulse" test -s "$work/drawer.bin"
  expect "pulse bytes" "$(xxd -p "$work/drawer.bin")" "1b700019fa"

  # The shop's own page, printed at once to the PDF queue: one slip of the
  # roll's width and the length asked.
  # The store answers before the window exists: until then a print is refused
  # with no_window, and nothing is sent to the printer.
  printed=$work/printed
  print_once() {
    post print "{\"printer\":\"$pdfq\",\"paper\":\"80\",\"length_mm\":100}" >"$printed"
    [ "$(cat "$printed")" != '{"error":"no_window"} 503' ]
  }
  wait_for "$app" "the window" print_once
  expect "print" "$(cat "$printed")" '{"ok":true} 200'
  wait_until has_pdfs 1 || fail_with_cups "the PDF did not land"
  pdf=$(ls "$work/pdf"/*.pdf | head -n1)
  wait_until pdfinfo "$pdf" || fail "the PDF is not whole"
  expect "page" "$(page_mm "$pdf")" "80 x 100"

  # The printer unplugged: its queue is gone.
  lpadmin -x "$rawq"
  expect "drawer without its printer" "$(post drawer '{}')" '{"error":"missing_printer"} 404'
  expect "invalid paper" "$(post print '{"paper":"a3"}')" '{"error":"invalid"} 400'
  expect "a roll without its length" "$(post print "{\"printer\":\"$pdfq\",\"paper\":\"80\"}")" \
    '{"error":"invalid"} 400'
  # Without the run's token: nothing at all, nothing sent.
  expect "without the token" "$(curl -s -w '%{http_code}' -H 'Content-Type: application/json' \
    --data-binary '{}' "http://127.0.0.1:$port/.veq/drawer")" 403
  expect "pulses" "$(xxd -p "$work/drawer.bin")" "1b700019fa"

  "$xclose" Vequora >/dev/null
  wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "the window did not close"
  exit 0
fi
echo "unknown case $case" >&2
exit 2
