# The figures of one bench/perf/run-mqtt run, from the logs it kept, as "kv9 KEY VALUE" lines
# (plain POSIX awk: Debian's default is mawk). Files, in this order:
#   sets       "SET_TIME ADDRESS VALUE": SV (register 36) set on the simulator's console
#   sim.err    the simulator's --verbose --log-replies --timestamps lines
#   all.sub    the bench's subscriber over the measured minute, "ARRIVAL RETAIN TOPIC PAYLOAD"
#   marks      "NAME TIME": the moments the script noted (outage, freeze; wall-clock seconds)
# Every time is CLOCK_REALTIME of this machine, in seconds.

function stamp(field) {
    gsub(/[\[\]]/, "", field)
    return field + 0
}

# "2027-01-03T10:23:55.615+00:00" to seconds since 1970 (days from the civil calendar).
function iso_seconds(text,    y, m, d, hh, mm, ss, sign, oh, om, era, yoe, doy, doe, days) {
    y = substr(text, 1, 4) + 0; m = substr(text, 6, 2) + 0; d = substr(text, 9, 2) + 0
    hh = substr(text, 12, 2) + 0; mm = substr(text, 15, 2) + 0; ss = substr(text, 18, 6) + 0
    sign = substr(text, 24, 1); oh = substr(text, 25, 2) + 0; om = substr(text, 28, 2) + 0
    if (m <= 2) y -= 1
    era = int((y >= 0 ? y : y - 399) / 400)
    yoe = y - era * 400
    doy = int((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1
    doe = yoe * 365 + int(yoe / 4) - int(yoe / 100) + doy
    days = era * 146097 + doe - 719468
    return days * 86400 + hh * 3600 + mm * 60 + ss - (sign == "-" ? -1 : 1) * (oh * 3600 + om * 60)
}

function sorted(a, n,    i, j, t) {
    for (i = 2; i <= n; i++) {
        t = a[i]
        for (j = i - 1; j >= 1 && a[j] > t; j--)
            a[j + 1] = a[j]
        a[j + 1] = t
    }
}

function median(a, n) {
    if (n == 0)
        return "nan"
    sorted(a, n)
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}

function quantile(a, n, q,    k) {
    if (n == 0)
        return "nan"
    sorted(a, n)
    k = int(q * (n - 1) + 0.5) + 1
    return a[k]
}

# The longest gap between requests to the shown controller (address 1) between two moments, and
# how many gaps exceed `limit` seconds.
function longest_gap(from, to, limit, prefix,    i, gap, worst, over, count) {
    worst = 0; over = 0; count = 0
    for (i = 2; i <= shown; i++) {
        if (shown_at[i - 1] < from || shown_at[i] > to)
            continue
        gap = shown_at[i] - shown_at[i - 1]
        count++
        if (gap > worst)
            worst = gap
        if (gap > limit)
            over++
    }
    printf "kv9 %s_max_gap_ms %.1f\n", prefix, worst * 1000
    printf "kv9 %s_gaps_over_600ms %d\n", prefix, over
    printf "kv9 %s_requests %d\n", prefix, count + 1
}

FILENAME == ARGV[1] {
    sets++
    set_at[sets] = $1; set_address[sets] = $2; set_value[sets] = $3
    next
}

FILENAME == ARGV[2] {
    t = stamp($2)
    if ($3 == "request:" && $4 == "01" && $5 == "03")
        shown_at[++shown] = t
    # "reply A: FIRST: V1 V2 ...", then "sent A: reply" once its last byte is on the line: the
    # block from 35 holds SV as its second value.
    if ($3 == "reply") {
        a = $4; sub(/:/, "", a)
        last_block[a] = $5
        last_value[a] = $7
    }
    if ($3 == "sent") {
        a = $4; sub(/:/, "", a)
        if (last_block[a] == "35:") {
            key = a " " last_value[a]
            if (!(key in sent_at))
                sent_at[key] = t
        }
        last_block[a] = ""
    }
    next
}

FILENAME == ARGV[3] {
    if (NF < 4 || $3 !~ /\/state$/)
        next
    split($3, parts, "/")
    a = parts[3]
    if (!match($0, /"sv_c":[-0-9.]+/))
        next
    sv = substr($0, RSTART + 7, RLENGTH - 7)
    key = a " " int(sv * 10 + 0.5)
    if (key in arrival_at)
        next
    arrival_at[key] = $1 + 0
    if (match($0, /"time":"[^"]+"/))
        stored_at[key] = iso_seconds(substr($0, RSTART + 8, RLENGTH - 9))
    next
}

FILENAME == ARGV[4] {
    mark[$1] = $2 + 0
    next
}

END {
    n = 0; missing = 0
    for (i = 1; i <= sets; i++) {
        key = set_address[i] " " set_value[i]
        if (!(key in sent_at) || !(key in arrival_at)) {
            missing++
            continue
        }
        n++
        total[n] = (arrival_at[key] - sent_at[key]) * 1000
        if (key in stored_at) {
            ns++
            to_store[ns] = (stored_at[key] - sent_at[key]) * 1000
            from_store[ns] = (arrival_at[key] - stored_at[key]) * 1000
        }
    }
    printf "kv9 latency_samples %d\n", n
    printf "kv9 latency_missing %d\n", missing
    # Copies: median() sorts in place.
    for (i = 1; i <= n; i++) { t1[i] = total[i]; t2[i] = total[i]; t3[i] = total[i] }
    printf "kv9 latency_median_ms %.2f\n", median(t1, n)
    printf "kv9 latency_p90_ms %.2f\n", quantile(t2, n, 0.9)
    printf "kv9 latency_max_ms %.2f\n", quantile(t3, n, 1)
    printf "kv9 latency_to_store_median_ms %.1f\n", median(to_store, ns)
    printf "kv9 latency_store_to_arrival_median_ms %.1f\n", median(from_store, ns)

    # The whole run from the end of the warm-up, then each outage with 5 s before and 15 s after.
    longest_gap(mark["minute_start"], mark["kill"], 0.6, "tick_run")
    longest_gap(mark["stop"] - 5, mark["back"] + 15, 0.6, "tick_outage")
    longest_gap(mark["freeze"] - 5, mark["thaw"] + 15, 0.6, "tick_freeze")
}
