# The benchmark report in markdown, from the results file of bench/run
# (bench/lib/results.sh describes it). Used by bench/report:
#
#   jq -r --arg part report -f report.jq RESULTS   the report
#   jq -r --arg part missed -f report.jq RESULTS   the number of targets missed
#
# Times in the results are seconds. Every command is named, and talvoro's is
# always named "talvoro". A ratio is talvoro's median over the other median
# of the same scenario: below 1 talvoro is faster.

# ---- numbers -----------------------------------------------------------------

def zeros(n): if n <= 0 then "" else "0" * n end;

# The number with exactly `d` decimals, rounded half away from zero.
def fixed(d):
  . as $x
  | pow(10; d) as $scale
  | (($x | fabs) * $scale | round) as $n
  | ($n / $scale | floor) as $whole
  | (if $x < 0 and $n != 0 then "-" else "" end) + ($whole | tostring)
    + (if d > 0 then "." + (($n - $whole * $scale) | tostring | zeros(d - length) + .) else "" end);

# A duration in a unit that keeps three or four significant digits.
def fmt_time:
  (. * 1000) as $ms
  | if $ms < 10 then "\($ms | fixed(2)) ms"
    elif $ms < 1000 then "\($ms | fixed(1)) ms"
    else "\(fixed(3)) s" end;

# Two decimals, or as many as keep two significant digits below 0.1.
def ratio(a; b):
  if b == null or b <= 0 or a == null then "n/a"
  else (a / b) as $r
  | if $r >= 0.1 or $r == 0 then $r | fixed(2)
    else $r | fixed([2 - ($r | log10 | floor) - 1, 6] | min) end end;
def mib_label: if . >= 1024 and . % 1024 == 0 then "\(. / 1024) GiB" else "\(.) MiB" end;
def kib_mib: . / 1024 | fixed(1);
def code: "`\(.)`";

# ---- scenarios ---------------------------------------------------------------

def scenario(key): .scenarios[key];
def ran(key): (.scenarios[key] // null) as $s | $s != null and ($s.skipped // null) == null;
def command(s; name): first(s.commands[] | select(.name == name)) // null;
def median(s; name): command(s; name).median // null;

# One row per command: median, range, σ, ratio, and with `mib` the throughput.
def scenario_table(s; mib):
  median(s; "talvoro") as $talvoro
  | ["| command | median | min … max | σ | talvoro ÷ command |" + (if mib then " MiB/s |" else "" end),
     "|---|---:|---:|---:|---:|" + (if mib then "---:|" else "" end)]
    + [s.commands[]
       | "| \(.name | code) | \(.median | fmt_time) | \(.min | fmt_time) … \(.max | fmt_time) | "
         + "\(.stddev | fmt_time) | \(ratio($talvoro; .median)) |"
         + (if mib then " \(if .median > 0 then (mib / .median | fixed(0)) else "n/a" end) |" else "" end)];
def scenario_table(s): scenario_table(s; null);

# ---- targets -----------------------------------------------------------------

# {title, against, mine, theirs, ratio, most, subject, met}: SUBJECT's median
# against PEER's in scenario KEY, met when the ratio to two places is at most
# MOST. Only talvoro's rows are targets; another subject's row is a diagnostic.
def target($title; $key; $peer; $most; $subject):
  scenario($key) as $s
  | median($s; $subject) as $mine
  | median($s; $peer) as $theirs
  | ratio($mine; $theirs) as $r
  | {title: $title, against: $peer, mine: $mine, theirs: $theirs, ratio: $r, most: $most,
     subject: $subject, met: ($r != "n/a" and ($r | tonumber) <= $most)};
def target($title; $key; $peer; $most): target($title; $key; $peer; $most; "talvoro");

def nofsync: "talvoro, fsync a no-op";

def ratio_targets:
  .settings as $set
  | ($set.size_mib | mib_label) as $big
  | "S1 cold \($big)" as $s1
  | [target($s1; "s1"; "curl -o && openssl dgst"; 1.0),
     target($s1; "s1"; "curl -o"; 1.15),
     target("S2 up to date \($big), cached"; "s2"; "openssl dgst"; 0.9)]
  + (if ran("s2-cold") then
       [target("S2 up to date \($big), cold"; "s2-cold"; "openssl dgst, cold"; 1.05)]
     else [] end)
  + [target("S3 \($set.entries) up to date"; "s3"; "curl \($set.entries) checksums"; 1.3),
     target("S4 \($set.entries) missing"; "s4"; "curl \($set.entries * 2) URLs"; 1.3)]
  + (if ran("ansible-s1") then
       [target($s1; "ansible-s1"; "ansible get_url"; 0.6),
        target("S2 up to date \($big)"; "ansible-s2"; "ansible get_url"; 0.6),
        target("S3 \($set.ansible_entries) up to date"; "ansible-s3"; "ansible get_url"; 0.05),
        target("S4 \($set.ansible_entries) missing"; "ansible-s4"; "ansible get_url"; 0.05)]
     else [] end)
  + [target("\($s1), \(nofsync)"; "s1"; "curl -o && openssl dgst"; 1.0; nofsync),
     target("\($s1), \(nofsync)"; "s1"; "curl -o"; 1.15; nofsync),
     target("S4 \($set.entries) missing, \(nofsync)"; "s4"; "curl \($set.entries * 2) URLs"; 1.3; nofsync)];

def memory_targets:
  [scenario("s5").memory[] | . + {met: (.talvoro_kib <= 16 * 1024)}];

def missed:
  ([ratio_targets[] | select(.subject == "talvoro" and (.met | not))] | length)
  + ([memory_targets[] | select(.met | not)] | length);

def targets_table:
  ["| scenario | against | talvoro | other | ratio | target | |",
   "|---|---|---:|---:|---:|---:|---|"]
  + [ratio_targets[]
     | (if .met then "met" else "**missed**" end) as $verdict
     | "| \(.title) | \(.against | code) | \(.mine | fmt_time) | \(.theirs | fmt_time) | \(.ratio) | ≤ \(.most | if . == floor then fixed(1) else tostring end) | "
       + (if .subject == "talvoro" then $verdict
          else "(diagnostic: would be \($verdict | gsub("\\*"; "")))" end) + " |"]
  + [memory_targets[]
     | "| S5 peak memory, \(.mib | mib_label) cold | `curl -o` | \(.talvoro_kib | kib_mib) MiB | "
       + "\(.curl_kib | kib_mib) MiB | | ≤ 16 MiB | \(if .met then "met" else "**missed**" end) |"];

# ---- sections ----------------------------------------------------------------

# talvoro against every verifying command of S1, the parts of the physical
# limit and the limit itself.
def peers_table:
  scenario("s1") as $s
  | median($s; "talvoro") as $talvoro
  | ([$s.limit[] as $name | median($s; $name)] | max) as $limit
  | ["| against | its median | talvoro ÷ it |", "|---|---:|---:|"]
    + [("curl -o", "curl -o && sha256sum", "curl -o && openssl dgst", "wget -O && sha256sum",
        "aria2c --checksum", $s.limit[]) as $name
       | median($s; $name) | select(. != null)
       | "| \($name | code) | \(fmt_time) | \(ratio($talvoro; .)) |"]
    + ["| **physical limit**: the slowest of the three above | \($limit | fmt_time) | \(ratio($talvoro; $limit)) |"];

def ansible_keys: ["ansible-s1", "ansible-s2", "ansible-s3", "ansible-s4"];

def ansible_title(key):
  .settings as $set
  | {"ansible-s1": "S1 cold download of \($set.size_mib | mib_label)",
     "ansible-s2": "S2 up to date, \($set.size_mib | mib_label)",
     "ansible-s3": "S3 \($set.ansible_entries) entries up to date",
     "ansible-s4": "S4 \($set.ansible_entries) entries missing"}[key];

def ansible_table:
  . as $doc
  | ["| scenario | runs | talvoro | `ansible get_url` | talvoro ÷ it |", "|---|---:|---:|---:|---:|"]
    + [ansible_keys[] as $key
       | $doc | scenario($key) as $s
       | "| \(ansible_title($key)) | \($s.runs) | \(median($s; "talvoro") | fmt_time) | "
         + "\(median($s; "ansible get_url") | fmt_time) | \(ratio(median($s; "talvoro"); median($s; "ansible get_url"))) |"];

# The status line's cost: the difference of the medians of DRAWN and QUIET,
# set against the larger spread of the two.
def terminal_cost(s; $pair):
  command(s; $pair.drawn) as $a
  | command(s; $pair.quiet) as $b
  | ($a.median - $b.median) as $d
  | ([$a.stddev, $b.stddev] | max) as $spread
  | "- \($pair.title): with the status line drawn the median was \($a.median | fixed(3)) s, with the output redirected",
    "  \($b.median | fixed(3)) s: a difference of \(if $d >= 0 then "+" else "" end)\($d | fixed(3)) s "
    + "(\(if $d >= 0 then "+" else "" end)\((if $b.median > 0 then 100 * $d / $b.median else 0 end) | fixed(1)) %), "
    + "\(if ($d | fabs) <= $spread then "within" else "beyond" end) the spread (the larger σ is \($spread | fixed(3)) s).";

def growth_table:
  scenario("s6") as $g
  | $g.names as $names
  | (["| file |"] + [$names[] | " \(code) |"] + [$names[1:][] | " talvoro ÷ \(code) |"] | join(""))
  , (["|---|"] + [$names[] | "---:|"] + [$names[1:][] | "---:|"] | join(""))
  , ($g.sizes[]
     | . as $size
     | (["| \($size.mib | mib_label) |"]
        + [$names[] as $n | " \(median($size; $n) | fmt_time) |"]
        + [$names[1:][] as $n | " \(ratio(median($size; "talvoro"); median($size; $n))) |"]
        | join("")));

def skipped_note(key): "Not measured: \(scenario(key).skipped).";

def report:
  . as $doc
  | .settings as $set
  | .machine as $m
  | ($set.size_mib | mib_label) as $big
  | [
    "# Benchmarks",
    "",
    "Written by `bench/run\(if .mode == "quick" then " --quick" else "" end)` on \(.written), talvoro at commit \(.commit),",
    "the \(.build_type) build (`CMAKE_BUILD_TYPE=\(.build_type)`).",
    "Times are wall-clock medians of \($set.runs) timed runs after \($set.warmup) warm-up run(s) for the",
    "large file and of \($set.small_runs) runs for the small entries and the growth curve, measured",
    "with hyperfine. A ratio is talvoro's median divided by the other command's median in the",
    "same run: below 1 talvoro is faster.",
    "",
    "## Machine",
    "",
    "| | |",
    "|---|---|",
    "| CPU | \($m.cpu), \($m.cores) cores |",
    "| SHA instructions (`sha_ni`) | \(if $m.sha_ni then "yes" else "no" end) |",
    "| memory | \($m.memory_gib | fixed(1)) GiB |",
    "| kernel | \($m.kernel) |",
    "| file system of the data | \($m.data_fs) |",
    "| load average (1, 5, 15 min) | \($m.load_start) at the start, \($m.load_end) at the end |",
    "| tools | \($m.tools | join(", ")) |",
    "",
    "## Method",
    "",
    "- talvoro is the \(.build_type) build of the commit above. The figures below are read from",
    "  `benchmarks.json` beside this report, which `bench/run` writes and `bench/report` turns",
    "  into this page.",
    "- nginx serves the data from its own temporary configuration on 127.0.0.1 (one worker,",
    "  sendfile, keep-alive); the data is random bytes from /dev/urandom, each file with a",
    "  `.sha256` file holding only its hex digest. The server's files stay in the page cache.",
    "- Every talvoro scenario runs in a fresh directory with a copy of the executable and a",
    "  generated `sync.yaml`; one run before the timed ones checks that talvoro reports the",
    "  intended outcome for every entry and the downloads equal the source.",
    "- Cold runs remove the targets in hyperfine's `--prepare`, followed by `sync`, so pages",
    "  written by one run are not flushed inside the next. talvoro flushes a file that",
    "  replaces a target before its rename, and flushes new files once per file system",
    "  before it reports; plain `curl -o` leaves the bytes in the page cache. Two rows show",
    "  the difference and are not targets: `curl -o && openssl dgst && sync F` does the",
    "  same work and flushes the file too, and `talvoro, fsync a no-op` runs talvoro with",
    "  `fsync`, `fdatasync` and `syncfs` preloaded as functions that return at once",
    "  (bench/no_fsync.cpp): the gap to `talvoro` is the time spent waiting for the disk.",
    "- The verifying peers are what users who check downloads run today: `curl -o`,",
    "  `wget -O` and then `sha256sum` or `openssl dgst` over the file, and `aria2c`",
    "  given the digest with `--checksum=sha-256=HEX`, which hashes the file after the",
    "  download. None of them flushes the file to disk.\(if $set.peers then "" else " (wget and aria2c are left out in quick mode.)" end)",
    "- Configuration management: `ansible get_url` is one `ansible-playbook` run of a playbook",
    "  over `localhost` with the local connection type, one `get_url` task with",
    "  `checksum: sha256:URL.sha256` and the entries as its loop, so its start-up is paid",
    "  once per run, as an operator pays it. talvoro runs beside it in the same hyperfine",
    "  call; a check run before the timed ones makes sure each reports every entry changed",
    "  (downloaded) or ok (up to date) as intended, and the files equal the source.",
    "  \(if $set.peers then "The S1 and S2 pairs have \($set.ansible_runs) runs, S3 and S4 (\($set.ansible_entries) entries) \($set.ansible_small_runs), after the check run and no other warm-up." else "(Left out in quick mode.)" end)",
    "- The physical limit of a durable, verified download is the slowest of three parts",
    "  measured on their own in the S1 run: receiving (`curl -o /dev/null`), hashing",
    "  (`openssl dgst` of the server's copy, in the page cache) and writing to disk",
    "  (`dd` of the same bytes with `conv=fsync`). A download that overlapped all three",
    "  perfectly would take as long as the slowest; none can be faster.",
    "- S2 cold drops the whole page cache before every run (`echo 3 > /proc/sys/vm/drop_caches`",
    "  after `sync`, in hyperfine's `--prepare`), so the local file is read from the disk; the",
    "  disk's own limit is `dd iflag=direct` of the file in 8 MiB reads, which bypasses the cache.",
    "- HTTPS: the same nginx serves the data over TLS with a certificate from a throw-away",
    "  certificate authority (the server's key ECDSA P-256, the authority's RSA); talvoro is",
    "  given it by `SSL_CERT_FILE`, curl",
    "  by `--cacert`. Each client negotiates its protocol by ALPN, as it would with a",
    "  public server; nginx's log shows which one it was.",
    "- The small entries are 4 KiB each; the single curl process reads a `--config` file of",
    "  `url`/`output` pairs and keeps one connection for all of them.",
    "- Anything else running on the machine shows in the load average above; the time a",
    "  `fsync` waits varies most with other disk traffic.",
    "",
    "## Targets",
    "",
    targets_table[],
    "",
    "Targets missed: \(missed). The rows \"fsync a no-op\" are no targets: they show",
    "what the same run measured for talvoro with its waits for the disk taken out.",
    "",
    "## Against the verifying peers and the physical limit",
    "",
    "S1, cold download of one \($big) file; talvoro took \(median(scenario("s1"); "talvoro") | fmt_time).",
    "",
    peers_table[],
    "",
    (if ran("ansible-s1") then
      ("Against configuration management (`ansible get_url`, see Method), each pair in its own",
       "hyperfine call:",
       "",
       ansible_table[],
       "")
    else empty end),
    "## S1: cold download of one \($big) file",
    "",
    "The target is missing before every run.",
    "",
    scenario_table(scenario("s1"); $set.size_mib)[],
    "",
    "## S1 on a terminal: the cost of the status line",
    "",
    "The same cold download run under `script -qefc`, once with standard error on the",
    "pseudo-terminal (the status line is drawn on it) and once with the output redirected",
    "inside it (no status line); \(scenario("s1-terminal").runs) runs each. The second pair takes the waits for",
    "the disk out (`bench/no_fsync.cpp`): the status line does not touch them, and they",
    "are what varies most between runs. `talvoro` is the ordinary run beside them.",
    "",
    scenario_table(scenario("s1-terminal"); $set.size_mib)[],
    "",
    (scenario("s1-terminal") as $t | $t.pairs[] | terminal_cost($t; .)),
    "",
    (if ran("s1-wine") then
      ("## S1 under Wine: the Windows executable",
       "",
       "`build-windows/talvoro.exe` run by Wine's `wine64` in a session kept up by",
       "`scripts/wine-run`, beside the Linux build and `curl -o`, all cold.",
       "",
       scenario_table(scenario("s1-wine"); $set.size_mib)[],
       "")
    else empty end),
    (if ran("s1-xl") then
      scenario("s1-xl") as $x
      | ("## S1 XL: cold download of one \($set.xl_size_mib | mib_label) file",
         "",
         "The direct write path against the same build with it left out",
         "(`-DTALVORO_DIRECT_WRITES=OFF`), bare `curl -o` and the parts of the physical limit;",
         "\($x.runs) timed runs each.",
         "",
         scenario_table($x; $set.xl_size_mib)[],
         "",
         "talvoro ÷ `curl -o`: \(ratio(median($x; "talvoro"); median($x; "curl -o"))); with direct writes off: "
         + "\(ratio(median($x; "talvoro, direct writes off"); median($x; "curl -o"))).",
         "")
    else empty end),
    "## S1 over HTTPS: cold download of one \($big) file",
    "",
    (scenario("s1-https").protocols as $p
     | "Protocols negotiated: talvoro \($p.talvoro), `curl` \($p.curl),",
       "`curl --http1.1` \($p["curl --http1.1"])."),
    "",
    scenario_table(scenario("s1-https"); $set.size_mib)[],
    "",
    "## S2: one \($big) file, up to date",
    "",
    "talvoro fetches the `.sha256` file and hashes the local copy, which is in the page cache.",
    "",
    scenario_table(scenario("s2"); $set.size_mib)[],
    "",
    "## S2 cold: one \($big) file, up to date, read from the disk",
    "",
    (if ran("s2-cold") then
      ("The page cache is dropped before every run (see Method); \(scenario("s2-cold").runs) runs each.",
       "",
       scenario_table(scenario("s2-cold"); $set.size_mib)[])
    else skipped_note("s2-cold") end),
    "",
    "## S3: \($set.entries) small entries, all up to date",
    "",
    scenario_table(scenario("s3"))[],
    "",
    "## S4: \($set.entries) small entries (4 KiB), all missing",
    "",
    "The entries' directory is removed before every run; the curl process fetches each",
    "checksum to /dev/null and each file into its own path.",
    "",
    scenario_table(scenario("s4"))[],
    "",
    (if ran("ansible-s1") then
      ("## Against `ansible get_url`",
       "",
       (ansible_keys[] as $key
        | $doc | scenario($key) as $s
        | ("\(ansible_title($key)), \($s.runs) runs:", "",
           scenario_table($s; (if $key == "ansible-s1" or $key == "ansible-s2" then $set.size_mib else null end))[],
           "")))
    else empty end),
    "## S5: peak resident memory of a cold download",
    "",
    "Largest \"Maximum resident set size\" of `/usr/bin/time -v` over three runs.",
    "",
    "| file | talvoro | `curl -o` |",
    "|---|---:|---:|",
    (scenario("s5").memory[] | "| \(.mib | mib_label) | \(.talvoro_kib | kib_mib) MiB | \(.curl_kib | kib_mib) MiB |"),
    "",
    "## S6: time against file size",
    "",
    "Cold downloads from 1 MiB up in factor-4 steps; the largest size is the S1 run.",
    "",
    "![cold download time against file size](benchmark-growth.png)",
    "",
    growth_table
  ]
  | join("\n");

# The growth curve's data for bench/growth.gp: per size, the MiB and then each
# name's median, min and max.
def growth_data:
  scenario("s6") as $g
  | $g.sizes[]
  | . as $size
  | [$size.mib] + [$g.names[] as $n | command($size; $n) | .median, .min, .max]
  | map(tostring) | join(" ");

if $part == "report" then report
elif $part == "missed" then missed
elif $part == "growth" then growth_data
elif $part == "growth-titles" then [scenario("s6").names[] | "\"\(.)\""] | join(" ")
elif $part == "growth-sizes" then [scenario("s6").sizes[].mib | tostring] | join(",")
else error("unknown part \($part)") end
