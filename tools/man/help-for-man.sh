#!/bin/sh
# help-for-man.sh --help|--version: sfsim's own help laid out for help2man, for the man
# page sfsim(1): the overview and its list of commands, then each command with its
# options (a subsection of OPTIONS named after its usage), then the notes and examples.
# The model file example (preformatted JSON, which help2man would reflow) and the exit
# status (a section of its own in sfsim.h2m.in) are left out. SFSIM names the sfsim to ask.
set -eu
: "${SFSIM:?SFSIM names the sfsim executable}"
if [ "${1-}" = --version ]; then
  exec "$SFSIM" --version
fi
overview=$("$SFSIM" --help)

# The overview up to the end of its list of commands.
printf '%s\n' "$overview" | awk '/^Subcommands:$/ { print "Commands:"; list = 1; next }
                                  list && /^$/ { exit }
                                  { print }'

# Each command's options, under a heading of its usage.
for command in $(printf '%s\n' "$overview" |
  awk '/^Subcommands:$/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { exit }'); do
  "$SFSIM" help "$command" | awk -v command="$command" '
    NR == 1 { summary = $0; next }
    /^Usage:|^$/ { next }
    /^Positionals:$/ { positional = 1; next }
    /^Options:$/ { positional = 0; next }
    /^[^ ]/ { exit }
    /^  -h,--help / { next }
    # A positional argument joins the heading by its type name, [bracketed] if optional.
    positional && /^  [a-z]/ { args = args " " ($0 ~ / REQUIRED( |$)/ ? $2 : "[" $2 "]"); next }
    { lines[++n] = $0 }
    END {
      print ""
      print "sfsim " command args ":"
      print "  " summary
      print ""
      for (i = 1; i <= n; i++) print lines[i]
    }'
done

# The notes after the list, less the model file example, the exit status and examples
# without a description.
printf '%s\n' "$overview" | awk '
  /^A model file is JSON:$/ { example = 1; next }
  example && /^  / { next }
  { example = 0 }
  /^Exit status: / { exit }
  # An example without a description of its own would swallow the ones after it.
  examples && /^  sfsim / && !/[^ ]   +[^ ]/ { next }
  /^Examples:$/ { examples = 1 }
  done_list { print }
  /^Subcommands:$/ { list = 1 }
  list && /^$/ { done_list = 1 }'
