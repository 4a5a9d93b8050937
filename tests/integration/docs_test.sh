#!/usr/bin/env bash
# The docs against the programs and against themselves.
#
# docs/USAGE.md against the programs: every long option that a program's --help lists (and,
# for portico-ctl, each command's --help) is named in that program's own section of the
# page ("## portico-server: ...", up to the next "## "), as a whole option, not as the
# start of a longer one (--password is not documented by --password-file); and every
# option the page names is one that some program has, so that a renamed or removed option
# does not live on in the page.
#
# README.md's table of documentation: each page of docs/ (a .md or .yaml file) has one row,
# and each row names a page that exists.
#
#   docs_test.sh SOURCE_DIR PORTICO_SERVER PORTICO_DECODE PORTICO_DEVICE PORTICO_CTL
set -uo pipefail
source_dir=$1
usage=$source_dir/docs/USAGE.md
declare -A program=([portico-server]=$2 [portico-decode]=$3 [portico-device]=$4 [portico-ctl]=$5)
passed=0 failed=0
ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL: $*" >&2; }

[ -s "$usage" ] || { echo "FAIL: cannot read $usage" >&2; exit 1; }

# The long options a --help text lists at the start of its lines ("  -h,--help", "  --port N").
long_options() { grep -oE '^ +(-[a-zA-Z],)?--[a-z][a-z0-9-]*' | sed 's/.*--/--/' | sort -u; }

# The text of the page's section on one program.
section() {
  awk -v name="$1" '/^## / { inside = (index($0, "## " name ":") == 1) } inside' "$usage"
}

# What the page names as options: a word of two hyphens and a letter, not inside a longer word.
named_options() { grep -oE -- '(^|[^a-zA-Z0-9-])--[a-z][a-z0-9-]*' | sed 's/^[^-]*//' | sort -u; }

every_option=""
for name in portico-server portico-decode portico-device portico-ctl; do
  binary=${program[$name]}
  help=$("$binary" --help 2>&1) || { bad "$name --help failed: $help"; continue; }
  # portico-ctl's commands have options of their own, listed by each command's --help.
  if [ "$name" == portico-ctl ]; then
    commands=$(sed -n '/^Subcommands:/,/^$/p' <<< "$help" | awk 'NR > 1 && NF { print $1 }')
    [ -n "$commands" ] && ok || bad "portico-ctl --help lists no commands"
    for command in $commands; do
      help+=$'\n'$("$binary" "$command" --help 2>&1) || bad "portico-ctl $command --help failed"
    done
  fi
  options=$(long_options <<< "$help")
  [ -n "$options" ] && ok || bad "$name --help lists no long option"
  every_option+=$'\n'$options
  text=$(section "$name")
  [ -n "$text" ] && ok || { bad "docs/USAGE.md has no section \"## $name: ...\""; continue; }
  documented=$(named_options <<< "$text")
  missing=""
  for option in $options; do
    grep -qxF -- "$option" <<< "$documented" || missing+=" $option"
  done
  [ -z "$missing" ] && ok || bad "$name: options of --help not in its section of docs/USAGE.md:$missing"
done

# Options of other programs that the page quotes in its examples, and the mistyped option
# of the example of an option error.
others="--data
--prot"
unknown=""
for option in $(named_options < "$usage"); do
  grep -qxF -- "$option" <<< "$every_option"$'\n'"$others" || unknown+=" $option"
done
[ -z "$unknown" ] && ok || bad "docs/USAGE.md names options no program has:$unknown"

# The table's rows: "| [docs/PAGE](docs/PAGE) | what it holds |", under "## Documentation".
rows=$(awk '/^## / { inside = ($0 == "## Documentation") } inside' "$source_dir/README.md" |
  sed -n 's/^| \[\(docs\/[^]]*\)\](\1) |.*/\1/p')
[ -n "$rows" ] && ok || bad "README.md has no table of pages under \"## Documentation\""
pages=$(cd "$source_dir" && ls docs/*.md docs/*.yaml | sort)
twice=$(sort <<< "$rows" | uniq -d | tr '\n' ' ')
[ -z "$twice" ] && ok || bad "README.md's table lists more than once: $twice"
left_out=$(comm -23 <(echo "$pages") <(sort -u <<< "$rows") | tr '\n' ' ')
[ -z "$left_out" ] && ok || bad "README.md's table leaves out: $left_out"
no_such=$(comm -13 <(echo "$pages") <(sort -u <<< "$rows") | tr '\n' ' ')
[ -z "$no_such" ] && ok || bad "README.md's table lists pages that do not exist: $no_such"

echo "docs: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
